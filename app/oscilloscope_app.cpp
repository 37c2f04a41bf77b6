// Start-up and shut-down of the program.
#include "app/oscilloscope_app.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <cstdio>

#include "app/registry_dword.h"
#include "link/link.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "res/resources.h"
#include "view/global_profile.h"
#include "view/oscilloscope_view.h"

namespace {

constexpr const char* kOpenFailedText = "Unable to open the Hestral Application!";
constexpr const char* kOpenFailedCaption = "Oscilloscope Error";
// The box cannot say what to start; a user who started us from a terminal reads it there.
constexpr const char* kOpenFailedHint =
    "oscilloscope: cannot attach to the acquisition application's shared memory (is it running, "
    "as this user?)\n"
    "oscilloscope: start it first, or start hestral-sim to simulate it; then choose Retry.\n";

}  // namespace

// ---------------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Oscilloscope");
    setProperty(vq::res::kControlIdProperty, vq::res::IDD_ABOUTBOX);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    setFixedSize(vq::view::CScopeForm::DialogUnitsToPixels(QRect(0, 0, 235, 55)).size());

    auto* icon = new QLabel(this);
    icon->setPixmap(vq::res::LoadAppIcon().pixmap(32, 32));
    // Only the corner is converted from dialog units. The size stays 32 by 32 pixels so that the
    // label fits the pixmap exactly.
    icon->setGeometry(QRect(
        vq::view::CScopeForm::DialogUnitsToPixels(QRect(11, 17, 0, 0)).topLeft(), QSize(32, 32)));
    auto* version = new QLabel("Oscilloscope Version 1.0", this);
    version->setGeometry(vq::view::CScopeForm::DialogUnitsToPixels(QRect(40, 10, 119, 8)));
    auto* notice = new QLabel(kNotice, this);
    notice->setGeometry(vq::view::CScopeForm::DialogUnitsToPixels(QRect(40, 25, 119, 8)));
    auto* ok = new QPushButton("OK", this);
    ok->setProperty(vq::res::kControlIdProperty, vq::res::IDOK);
    ok->setDefault(true);
    ok->setGeometry(vq::view::CScopeForm::DialogUnitsToPixels(QRect(178, 7, 50, 16)));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------------------------------------

CVeltraneApp::CVeltraneApp() = default;
CVeltraneApp::~CVeltraneApp() = default;

bool CVeltraneApp::InitInstance() {
    SetRegistryKey("Veltrane");
    return true;
}

// The organisation and application names set here belong to the whole process, not to this object.
// The application name is whatever m_profileName holds at the time of the call.
void CVeltraneApp::SetRegistryKey(const QString& key) {
    m_registryKey = key;
    QCoreApplication::setOrganizationName(key);
    QCoreApplication::setApplicationName(m_profileName);
}

std::string CVeltraneApp::GetGlobalProfileString(const std::string& section,
                                                 const std::string& entry,
                                                 const std::string& defaultValue) {
    // Every profile access happens on the user-interface thread, so the swap is safe.
    const QString kept = m_profileName;
    m_profileName = "GlobalSettings";
    // The leading :: picks the free function. Without it the call would find this member again and
    // recurse without end.
    std::string text = ::GetGlobalProfileString(section, entry, defaultValue);
    m_profileName = kept;
    return text;
}

// ---------------------------------------------------------------------------------------------

COscilloscopeApp::COscilloscopeApp() : m_sharedMainWindow(kInstanceMutexName) {}

// Covers the case where ExitInstance did not run. The frame's command handler captures this
// object, so the frame is deleted here, before the members are destroyed.
COscilloscopeApp::~COscilloscopeApp() {
    if (!m_exitRan && m_pMainWnd != nullptr) {
        delete m_pMainWnd.data();
    }
}

// Returns false only when the single-instance rule stops the start. True does not promise a
// window: after Cancel the loop ends with m_pMainWnd still null, so a caller has to check
// MainWindow().
bool COscilloscopeApp::InitInstance() {
    // Created before the setting is read and kept in a member, so the checker exists for as long
    // as the application object does, even when several instances are allowed.
    m_instanceChecker = std::make_unique<CInstanceChecker>(kInstanceMutexName);
    // With nothing stored the default 1 allows several instances. Any other value turns the check
    // on: a stored number 0 does, and so does the byte text "1", which reads as 0x31, that is 49.
    RegistryDword multiWnd(kMultiWndPath, 1, false, vq::app::RegistryRoot::CurrentUser);
    const bool severalAllowed = multiWnd.Value() == 1;
    if (!severalAllowed && m_instanceChecker->PreviousInstanceRunning()) {
        return false;
    }

    CVeltraneApp::InitInstance();

    // Lives outside the loop so that the hint is printed once, however often the user chooses
    // Retry.
    bool hinted = false;
    for (;;) {
        if (vq::link::LinkOpen(0) != vq::link::kLinkOk) {
            if (!hinted) {
                std::fputs(kOpenFailedHint, stderr);
                hinted = true;
            }
            const vq::platform::MessageResult answer = vq::platform::MessageBox(
                {kOpenFailedText, kOpenFailedCaption, vq::platform::MessageIcon::Warning,
                 vq::platform::MessageButtons::RetryCancel, nullptr});
            if (answer == vq::platform::MessageResult::Retry) {
                continue;
            }
            break;
        }
        // Reached only with the link open, so the frame and its view are never built without it.
        auto* frame = new CMainFrame();
        m_pMainWnd = frame;
        // The handler holds a bare pointer to this object, so the frame must not outlive it. Both
        // ExitInstance and the destructor delete the frame first.
        frame->SetApplicationCommandHandler([this](int id) { return OnCmdMsg(id); });
        frame->InitialUpdateFrame();
        m_sharedMainWindow.Store(frame);
        frame->setWindowTitle("Oscilloscope");
        // Shown once the start-up channels are confirmed, so that the first picture is theirs.
        const auto show = [frame] {
            frame->show();
            frame->update();
        };
        // The callback holds its own copy of the frame pointer, so it can still run after this
        // function has returned. Without a view there is nothing to wait for and the frame is
        // shown at once.
        if (COscilloscopeView* view = frame->View()) {
            view->ChannelChange().WhenIdle(show);
        } else {
            show();
        }
        break;
    }
    return true;
}

// Also works after a cancelled start: with no frame the delete is skipped, and LinkClose is still
// called.
int COscilloscopeApp::ExitInstance(int exitCode) {
    // The frame (and with it the view, whose destruction stops the monitor) goes before the
    // link is closed.
    m_sharedMainWindow.Clear();
    if (m_pMainWnd != nullptr) {
        // The QPointer becomes null as the frame is destroyed, so neither MainWindow() nor the
        // destructor sees a dangling pointer afterwards.
        delete m_pMainWnd.data();
    }
    vq::link::LinkClose(0);
    m_exitRan = true;
    return exitCode;
}

void COscilloscopeApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainWnd);
    dlg.exec();
}

// False tells the caller that the command was not handled here.
bool COscilloscopeApp::OnCmdMsg(int id) {
    if (id == vq::res::ID_APP_ABOUT) {
        OnAppAbout();
        return true;
    }
    return false;
}
