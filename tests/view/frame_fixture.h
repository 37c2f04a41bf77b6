/*
 * Brings up the publisher first, with its thread running, and then the frame, because the view
 * waits for the publisher to answer its requests. TearDown() goes the other way: a view being
 * destroyed still sends requests, so the link must be open until it is gone.
 */
#pragma once
// A main frame with its view over an in-process publisher (channels 1..4 and 129), as the
// program builds it at start-up. InitialUpdate() runs the view's initial update.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include "app/main_frame.h"
#include "view/finish_change.h"
#include "view/oscilloscope_view.h"
#include "view/publisher_fixture.h"

namespace vq::test {

inline QSettings AppProfile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
}

class FrameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            QSettings profile = AppProfile();
            profile.remove("Window");
            profile.sync();
        }
        ASSERT_TRUE(pub.Open());
        pub.AddChannels(4);
        PublishedChannel analog;
        analog.number = 129;
        analog.label = "ainp1";
        analog.unit = "mV";
        analog.digMax = 32767;
        analog.anaMax = 5000;
        pub.AddChannel(analog);
        pub.StartThread();
        frame = new CMainFrame();
        ASSERT_TRUE(frame->Created());
    }

    void TearDown() override {
        DestroyFrame();
        pub.Close();
    }

    void InitialUpdate() {
        frame->InitialUpdateFrame();
        FinishChannelChange(View());
    }

    void DestroyFrame() {
        if (frame != nullptr) {
            // The frame may have closed and deleted itself during the test; the QPointer is then
            // null and nothing is deleted twice.
            delete frame.data();
        }
        // Carries out pending deleteLater() calls now, while the publisher is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    COscilloscopeView& View() { return *frame->View(); }

    CPublisherFixture pub;
    QPointer<CMainFrame> frame;
};

}  // namespace vq::test
