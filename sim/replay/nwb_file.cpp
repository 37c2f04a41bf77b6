/*
 * Plays the first ElectricalSeries of an NWB file while keeping the HDF5 library in a forked
 * process, so that a crash or hang there does not take the simulator down. OpenNwb opens the file,
 * forks, and waits for a layout message; in the child, RunReader sets limits and Serve sends that
 * layout, then answers one read request at a time. The parent checks the layout again in
 * DecodeNwbLayout and wraps the socket in a CNwbRecording, whose Read asks for the samples piece
 * by piece. Closing the parent's socket ends the child.
 */
#include "sim/replay/nwb_file.h"

#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "sim/replay/binary_recording.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces the sanitizers with these macros, clang through __has_feature. RunReader needs to
// know, because it sets no address space limit under them.
#define VQ_NWB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VQ_NWB_SANITIZED 1
#endif
#endif
#ifdef VQ_NWB_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace vq::sim::replay {

namespace {

using Clock = std::chrono::steady_clock;

// EncodeNwbLayout cuts names to this length and DecodeNwbLayout refuses longer ones, so both sides
// must use the same value.
constexpr std::size_t kMaxNameBytes = 256;
constexpr std::size_t kMaxLayoutBytes = 4u << 20;
constexpr std::size_t kMaxErrorBytes = 1024;
// Values per request to the reading process, so that each answer stays a few MB.
constexpr std::size_t kPieceValues = 1u << 20;

// The kind is the first byte after the length and is counted in it.
constexpr std::uint8_t kLayoutMessage = 'L';
constexpr std::uint8_t kDataMessage = 'D';
constexpr std::uint8_t kErrorMessage = 'E';
constexpr std::uint8_t kReadMessage = 'R';

// ---- Messages: a 32-bit length, then that many bytes. ----

void PutBytes(std::vector<std::uint8_t>* b, const void* p, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    b->insert(b->end(), bytes, bytes + n);
}
// Copies the value in the machine's own byte order, which is enough between two processes of one
// program. Callers name T explicitly, so the width on the wire does not depend on the type of the
// argument.
template <typename T>
void Put(std::vector<std::uint8_t>* b, T v) {
    PutBytes(b, &v, sizeof v);
}

// Fields of a message, bounds-checked: a short message only clears Ok().
class CFields {
  public:
    CFields(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    bool Ok() const { return m_ok; }
    // Lets a reader refuse a message with bytes left over, which Ok() alone would accept.
    bool AtEnd() const { return m_pos == m_size; }
    template <typename T>
    T Get() {
        T v{};
        // Compared with the bytes left, so no sum can overflow; m_pos never passes m_size.
        if (m_ok && sizeof v <= m_size - m_pos) {
            std::memcpy(&v, m_bytes + m_pos, sizeof v);
            m_pos += sizeof v;
        } else {
            m_ok = false;
        }
        return v;
    }
    std::string Text(std::size_t length) {
        if (!m_ok || length > m_size - m_pos) {
            m_ok = false;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(m_bytes + m_pos), length);
        m_pos += length;
        return out;
    }

  private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// A stream socket may take part of the data, so the loop goes on from where the last call stopped.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end the
// process.
bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A payload of 10 bytes goes out with length 11, as 15 bytes in all. An empty payload skips the
// second send.
bool SendMessage(int fd, std::uint8_t kind, const std::uint8_t* payload, std::size_t size) {
    std::vector<std::uint8_t> head;
    Put<std::uint32_t>(&head, static_cast<std::uint32_t>(size + 1));
    head.push_back(kind);
    return SendAll(fd, head.data(), head.size()) && (size == 0 || SendAll(fd, payload, size));
}

bool SendText(int fd, const std::string& text) {
    const std::string t = text.substr(0, kMaxErrorBytes);
    return SendMessage(fd, kErrorMessage, reinterpret_cast<const std::uint8_t*>(t.data()),
                       t.size());
}

// Everything but Ok may leave part of a message unread, after which the stream can no longer be
// split into messages; CReaderProcess::Failure therefore ends the process in each case. TooLong
// also stands for a length of zero.
enum class Received { Ok, Closed, TimedOut, Interrupted, TooLong };

// Reads exactly n bytes, waiting until `deadline` at most (no deadline: the reading process,
// whose only client is its parent).
Received ReceiveAll(int fd, std::uint8_t* p, std::size_t n, const Clock::time_point* deadline) {
    while (n > 0) {
        if (deadline != nullptr) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            // The cast cuts to whole milliseconds, so less than one millisecond left already
            // counts as timed out.
            if (left.count() <= 0) {
                return Received::TimedOut;
            }
            pollfd pfd{fd, POLLIN, 0};
            // Waits in slices of at most a second and looks at the clock again after each: 2500 ms
            // left means slices of 1000, 1000 and 500.
            const int ready =
                ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0) {
                if (errno == EINTR) {
                    return Received::Interrupted;  // a stop signal: the caller ends the wait
                }
                return Received::Closed;
            }
            if (ready == 0) {
                continue;
            }
        }
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) {
            if (deadline != nullptr) {
                return Received::Interrupted;
            }
            continue;
        }
        // A result of 0 means the other end has closed, which is how a dead child shows up.
        if (got <= 0) {
            return Received::Closed;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return Received::Ok;
}

// Length and body share one deadline. On Ok the message has at least one byte, so callers may read
// the kind at index 0 without a size check.
Received ReceiveMessage(int fd, std::size_t limit, const Clock::time_point* deadline,
                        std::vector<std::uint8_t>* message) {
    std::uint8_t head[4];
    Received r = ReceiveAll(fd, head, sizeof head, deadline);
    if (r != Received::Ok) {
        return r;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, head, sizeof length);
    // Checked before the resize, so that a wrong length does not cause a huge allocation.
    if (length == 0 || length > limit) {
        return Received::TooLong;
    }
    message->resize(length);
    return ReceiveAll(fd, message->data(), length, deadline);
}

// Control characters of a message out, so that a report stays one line.
std::string Printable(std::string text) {
    for (char& c : text) {
        // The unsigned cast matters: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and would be replaced as well.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// ---- The reading process: everything that touches HDF5. ----

constexpr hsize_t kMaxChannels = kMaxRecordingChannels;

// Closes an HDF5 identifier at the end of its scope.
class CId {
  public:
    // A negative id means a failed open or nothing held, and is not closed. Each kind of HDF5
    // object has its own close call, so it is stored with the id.
    CId(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
    ~CId() {
        if (m_id >= 0) {
            m_close(m_id);
        }
    }
    CId(const CId&) = delete;
    CId& operator=(const CId&) = delete;
    // The source gives up its id; otherwise both objects would close it.
    CId(CId&& o) noexcept : m_id(o.m_id), m_close(o.m_close) { o.m_id = -1; }
    CId& operator=(CId&& o) noexcept {
        if (this != &o) {
            // The id held so far has to be closed before it is replaced, or it would leak.
            if (m_id >= 0) {
                m_close(m_id);
            }
            m_id = o.m_id;
            m_close = o.m_close;
            o.m_id = -1;
        }
        return *this;
    }
    hid_t Get() const { return m_id; }
    bool Ok() const { return m_id >= 0; }

  private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

// Returns an empty string when the attribute is missing, is not a string or cannot be read, so
// callers cannot tell these apart. Variable-length and fixed-length strings need different memory
// types and are read separately.
std::string StringAttribute(hid_t object, const char* name) {
    if (H5Aexists(object, name) <= 0) {
        return {};
    }
    CId attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    CId type(H5Aget_type(attr.Get()), H5Tclose);
    if (!attr.Ok() || !type.Ok() || H5Tget_class(type.Get()) != H5T_STRING) {
        return {};
    }
    if (H5Tis_variable_str(type.Get()) > 0) {
        CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(mem.Get(), H5T_VARIABLE);
        char* value = nullptr;
        if (H5Aread(attr.Get(), mem.Get(), &value) < 0 || value == nullptr) {
            return {};
        }
        std::string out(value);
        // HDF5 allocated this string while reading, so its own function has to free it.
        H5free_memory(value);
        return out;
    }
    const std::size_t size = H5Tget_size(type.Get());
    if (size == 0 || size > 4096) {
        return {};
    }
    // One byte more than the stored size leaves room for the terminator; with the exact size, a
    // value that fills its field would lose its last character.
    std::vector<char> buffer(size + 1, '\0');
    CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(mem.Get(), size + 1);
    if (H5Aread(attr.Get(), mem.Get(), buffer.data()) < 0) {
        return {};
    }
    return std::string(buffer.data());
}

// A missing attribute leaves *value alone, so the caller's default stands. A non-finite one is
// stored although the result is false; ReadLayout ignores the result, and an infinite scale or
// offset is then refused by DecodeNwbLayout in the parent.
bool DoubleAttribute(hid_t object, const char* name, double* value) {
    if (H5Aexists(object, name) <= 0) {
        return false;
    }
    CId attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    CId space(H5Aget_space(attr.Get()), H5Sclose);
    // There is room for one double, so an array attribute must not be read.
    if (!attr.Ok() || H5Sget_simple_extent_npoints(space.Get()) != 1) {
        return false;
    }
    return H5Aread(attr.Get(), H5T_NATIVE_DOUBLE, value) >= 0 && std::isfinite(*value);
}

// The first ElectricalSeries in /acquisition, in name order.
std::string FindElectricalSeries(hid_t file) {
    if (H5Lexists(file, "/acquisition", H5P_DEFAULT) <= 0) {
        return {};
    }
    CId group(H5Gopen2(file, "/acquisition", H5P_DEFAULT), H5Gclose);
    H5G_info_t info{};
    if (!group.Ok() || H5Gget_info(group.Get(), &info) < 0) {
        return {};
    }
    // Looks at direct children of /acquisition and does not descend into them. The cap bounds the
    // time spent on a file with a vast number of links.
    for (hsize_t i = 0; i < info.nlinks && i < 100000; ++i) {
        char name[256] = {};
        if (H5Lget_name_by_idx(group.Get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name,
                               H5P_DEFAULT) <= 0) {
            continue;
        }
        H5O_info_t oi{};
        // A series is a group, so data sets and other objects are passed over before anything is
        // opened.
        if (H5Oget_info_by_name(group.Get(), name, &oi, H5P_DEFAULT) < 0 ||
            oi.type != H5O_TYPE_GROUP) {
            continue;
        }
        CId series(H5Gopen2(group.Get(), name, H5P_DEFAULT), H5Gclose);
        if (series.Ok() && StringAttribute(series.Get(), "neurodata_type") == "ElectricalSeries") {
            return std::string("/acquisition/") + name;
        }
    }
    return {};
}

// The electrode labels of the series' rows: the electrodes table's "label" column if it has
// one, else the electrode ids.
std::vector<std::string> ElectrodeNames(hid_t file, hid_t series, std::size_t channels) {
    std::vector<std::string> names(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        names[c] = "e" + std::to_string(c);
    }
    if (H5Lexists(series, "electrodes", H5P_DEFAULT) <= 0) {
        return names;
    }
    CId region(H5Dopen2(series, "electrodes", H5P_DEFAULT), H5Dclose);
    CId space(H5Dget_space(region.Get()), H5Sclose);
    // There must be exactly one table row per channel; rows has that size, and the read below
    // fills it completely.
    if (!region.Ok() ||
        H5Sget_simple_extent_npoints(space.Get()) != static_cast<hssize_t>(channels)) {
        return names;
    }
    std::vector<long long> rows(channels);
    if (H5Dread(region.Get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0) {
        return names;
    }
    const char* table = "/general/extracellular_ephys/electrodes";
    // The label column comes first; ids are used when it is absent, empty or of a type not handled
    // here, such as fixed-length strings.
    for (const char* column : {"label", "id"}) {
        const std::string path = std::string(table) + "/" + column;
        // H5Lexists looks at the last link of a path and fails if an earlier one is missing, so
        // each level is checked in turn.
        if (H5Lexists(file, "/general", H5P_DEFAULT) <= 0 ||
            H5Lexists(file, "/general/extracellular_ephys", H5P_DEFAULT) <= 0 ||
            H5Lexists(file, table, H5P_DEFAULT) <= 0 ||
            H5Lexists(file, path.c_str(), H5P_DEFAULT) <= 0) {
            continue;
        }
        CId data(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
        CId dspace(H5Dget_space(data.Get()), H5Sclose);
        CId type(H5Dget_type(data.Get()), H5Tclose);
        const hssize_t n = H5Sget_simple_extent_npoints(dspace.Get());
        if (!data.Ok() || n <= 0 || n > 1000000) {
            continue;
        }
        std::vector<std::string> values(static_cast<std::size_t>(n));
        if (H5Tget_class(type.Get()) == H5T_STRING && H5Tis_variable_str(type.Get()) > 0) {
            std::vector<char*> text(values.size(), nullptr);
            CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(mem.Get(), H5T_VARIABLE);
            if (H5Dread(data.Get(), mem.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) < 0) {
                continue;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = text[i] != nullptr ? text[i] : "";
            }
            // Frees the strings HDF5 allocated for the read, after they have been copied. The type
            // and space must be the ones that describe the buffer.
            H5Dvlen_reclaim(mem.Get(), dspace.Get(), H5P_DEFAULT, text.data());
        } else if (H5Tget_class(type.Get()) == H5T_INTEGER) {
            std::vector<long long> ids(values.size());
            if (H5Dread(data.Get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, ids.data()) <
                0) {
                continue;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = "e" + std::to_string(ids[i]);
            }
        } else {
            continue;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            // rows holds positions in the table, not ids: if rows[0] is 4 and the id at position 4
            // is 14, channel 0 is called e14. A row outside the table keeps its fallback name.
            if (rows[c] >= 0 && static_cast<std::size_t>(rows[c]) < values.size()) {
                names[c] = values[static_cast<std::size_t>(rows[c])];
            }
        }
        return names;
    }
    return names;
}

// The layout of the first ElectricalSeries, with its data set left open in `data`.
bool ReadLayout(hid_t file, CId* data, NwbLayout* layout, std::string* error) {
    const std::string seriesPath = FindElectricalSeries(file);
    if (seriesPath.empty()) {
        *error = "no ElectricalSeries in /acquisition";
        return false;
    }
    CId series(H5Gopen2(file, seriesPath.c_str(), H5P_DEFAULT), H5Gclose);
    if (H5Lexists(series.Get(), "data", H5P_DEFAULT) <= 0) {
        *error = seriesPath + " has no data";
        return false;
    }
    *data = CId(H5Dopen2(series.Get(), "data", H5P_DEFAULT), H5Dclose);
    const CId& d = *data;
    CId space(H5Dget_space(d.Get()), H5Sclose);
    CId type(H5Dget_type(d.Get()), H5Tclose);
    const int rank = d.Ok() ? H5Sget_simple_extent_ndims(space.Get()) : -1;
    // The second value stays 1 for a one-dimensional data set, which then plays as a single
    // channel.
    hsize_t dims[2] = {0, 1};
    // The rank is tested first, because dims has room for two sizes and HDF5 writes one for each
    // dimension.
    if (rank < 1 || rank > 2 || H5Sget_simple_extent_dims(space.Get(), dims, nullptr) < 0) {
        *error = seriesPath + "/data is not a (time x channels) array";
        return false;
    }
    if (H5Tget_class(type.Get()) != H5T_INTEGER || H5Tget_size(type.Get()) > 2) {
        *error = seriesPath + "/data does not hold 8- or 16-bit integers";
        return false;
    }
    if (dims[0] == 0 || dims[1] == 0 || dims[1] > kMaxChannels) {
        *error = seriesPath + "/data has no samples or too many channels";
        return false;
    }
    double conversion = 1.0;
    double offset = 0.0;
    DoubleAttribute(d.Get(), "conversion", &conversion);
    DoubleAttribute(d.Get(), "offset", &offset);
    double rate = 0.0;
    if (H5Lexists(series.Get(), "starting_time", H5P_DEFAULT) > 0) {
        CId start(H5Dopen2(series.Get(), "starting_time", H5P_DEFAULT), H5Dclose);
        DoubleAttribute(start.Get(), "rate", &rate);
    }
    // Written as a negation so that NaN is refused too. A missing starting_time or rate leaves 0
    // and ends here as well.
    if (!(rate > 0)) {
        *error = seriesPath + " has no starting_time rate (only regularly sampled series play)";
        return false;
    }
    if (!RateInBounds(rate)) {
        *error = seriesPath + "/starting_time: " + RateOutOfBounds(rate);
        return false;
    }
    if (!(conversion > 0)) {
        *error = seriesPath + "/data has no valid conversion";
        return false;
    }
    const std::vector<std::string> names =
        ElectrodeNames(file, series.Get(), static_cast<std::size_t>(dims[1]));
    layout->rate = rate;
    layout->frames = dims[0];
    layout->channels.clear();
    for (const std::string& name : names) {
        RecordingChannel ch;
        ch.name = name.substr(0, kMaxNameBytes);
        // Volts become microvolts: a conversion of 1.95e-7 gives 0.195 uV per bit.
        ch.uvPerBit = conversion * 1e6;  // data * conversion + offset = volts
        ch.offsetUv = offset * 1e6;
        layout->channels.push_back(ch);
    }
    return true;
}

// Answers the parent's reads of the data until it closes its end.
void Serve(int fileFd, int sock) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures travel as messages
    // The checked file itself: HDF5 opens by name.
    const std::string name = DescriptorPath(fileFd);
    if (H5Fis_hdf5(name.c_str()) <= 0) {
        SendText(sock, "not an HDF5 (NWB) file");
        return;
    }
    CId file(H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Ok()) {
        SendText(sock, "cannot open the HDF5 file");
        return;
    }
    // Holds nothing until ReadLayout fills it. As it is declared after file, it is closed before
    // it.
    CId data(-1, H5Dclose);
    NwbLayout layout;
    std::string error;
    if (!ReadLayout(file.Get(), &data, &layout, &error)) {
        SendText(sock, error);
        return;
    }
    const std::vector<std::uint8_t> encoded = EncodeNwbLayout(layout);
    if (!SendMessage(sock, kLayoutMessage, encoded.data(), encoded.size())) {
        return;
    }
    const hsize_t width = layout.channels.size();
    std::vector<std::uint8_t> request;
    std::vector<std::int16_t> values;
    // A request is 17 bytes, one for the kind and eight each for first and count, so a limit of 64
    // is ample. There is no deadline: the process sleeps here until the parent asks or closes.
    while (ReceiveMessage(sock, 64, nullptr, &request) == Received::Ok) {
        CFields in(request.data(), request.size());
        const auto kind = in.Get<std::uint8_t>();
        const auto first = in.Get<std::uint64_t>();
        const auto count = in.Get<std::uint64_t>();
        // These bounds come before any arithmetic with count, so count * width cannot overflow and
        // an answer holds at most 1048576 values. With 64 channels that is 16384 frames.
        if (kind != kReadMessage || !in.Ok() || !in.AtEnd() || first > layout.frames ||
            count > layout.frames - first || count == 0 || count > kPieceValues / width) {
            SendText(sock, "a read outside the recording");
            // A refused request does not end the loop; the parent may send another.
            continue;
        }
        values.resize(static_cast<std::size_t>(count * width));
        CId space(H5Dget_space(data.Get()), H5Sclose);
        const int rank = H5Sget_simple_extent_ndims(space.Get());
        // For a one-dimensional data set the rank makes HDF5 use the first entry of each array and
        // ignore the channel part.
        const hsize_t start[2] = {first, 0};
        const hsize_t size[2] = {count, width};
        CId memory(H5Screate_simple(rank, size, nullptr), H5Sclose);
        // Asking for the native 16-bit type lets HDF5 convert the stored width and byte order.
        if (rank < 1 || rank > 2 ||
            H5Sselect_hyperslab(space.Get(), H5S_SELECT_SET, start, nullptr, size, nullptr) < 0 ||
            H5Dread(data.Get(), H5T_NATIVE_INT16, memory.Get(), space.Get(), H5P_DEFAULT,
                    values.data()) < 0) {
            SendText(sock, "cannot read the data");
            continue;
        }
        if (!SendMessage(sock, kDataMessage, reinterpret_cast<const std::uint8_t*>(values.data()),
                         values.size() * sizeof(std::int16_t))) {
            // The parent has gone or closed its end, so there is nobody left to answer.
            return;
        }
    }
}

// Runs in the child right after the fork and does not return, so the code after the fork in
// OpenNwb belongs to the parent. All limits have to be in place before Serve opens the file.
[[noreturn]] void RunReader(int fileFd, int sock, pid_t parent) {
    // Whatever ends this process ends only it: default actions for the faults (no handler of
    // the parent's runs here), no core file, no report hooks of the parent's tools.
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGTERM}) {
        std::signal(s, SIG_DFL);
    }
    std::signal(SIGINT, SIG_IGN);  // the parent decides what a Ctrl-C ends
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing of this process reaches the terminal: its failures are the parent's one line.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was requested, in which case it would not
    // arrive. A changed parent id reveals that.
    if (::getppid() != parent) {
        ::_exit(0);
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifdef VQ_NWB_SANITIZED
    __sanitizer_set_death_callback(nullptr);
#else
    // The address space: a hostile file's allocations fail here instead of exhausting the
    // machine (not under the sanitizers, whose shadow memory needs far more).
    constexpr rlim_t kReaderMemory = rlim_t{8} << 30;
    const rlimit memory{kReaderMemory, kReaderMemory};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // Serve is followed by _exit rather than exit, so the exit handlers and static destructors
    // copied from the parent do not run here.
    Serve(fileFd, sock);
    ::_exit(0);
}

// ---- The simulator's side. ----

class CReaderProcess {
  public:
    // Owns the child and the parent's end of the socket. Once End has run, both members are -1:
    // Send and Receive then fail at once, and another End does nothing. Copying is disabled
    // because two owners would close one socket and reap one process.
    CReaderProcess(pid_t pid, int sock) : m_pid(pid), m_sock(sock) {}
    ~CReaderProcess() { End(); }
    CReaderProcess(const CReaderProcess&) = delete;
    CReaderProcess& operator=(const CReaderProcess&) = delete;

    bool Alive() const { return m_sock >= 0; }
    bool Send(std::uint8_t kind, const std::vector<std::uint8_t>& payload) {
        return Alive() && SendMessage(m_sock, kind, payload.data(), payload.size());
    }
    Received Receive(std::size_t limit, Clock::duration timeout,
                     std::vector<std::uint8_t>* message) {
        if (!Alive()) {
            return Received::Closed;
        }
        // The timeout becomes a fixed point in time, so an answer that trickles in cannot extend
        // it.
        const Clock::time_point deadline = Clock::now() + timeout;
        return ReceiveMessage(m_sock, limit, &deadline, message);
    }

    // Ends the process after a failed exchange and says why it failed.
    std::string Failure(Received how) {
        if (how == Received::Interrupted) {
            End();
            return "interrupted while the file was being read";
        }
        if (how == Received::TimedOut) {
            End();
            return "the HDF5 library did not answer in time (the file may be corrupt)";
        }
        if (how == Received::TooLong) {
            End();
            return "the reading process sent a malformed answer";
        }
        // The socket closed without a deadline passing, so the child is probably exiting;
        // End(true) waits for its status to find out whether a signal ended it.
        const int status = End(true);
        if (status >= 0 && WIFSIGNALED(status)) {
            const char* name = ::sigabbrev_np(WTERMSIG(status));
            // If the abbreviation is unknown, the signal's number is printed instead.
            return std::string("the HDF5 library crashed on the file (SIG") +
                   (name != nullptr ? name : std::to_string(WTERMSIG(status)).c_str()) +
                   "): it is corrupt";
        }
        return "the HDF5 library failed on the file: it is corrupt";
    }

  private:
    // Ends the process and returns its wait status, or -1. `ending`: its end of the socket
    // has closed, so it is ending on its own; it gets a moment to, so that its status tells
    // how. A live process holds nothing worth keeping.
    int End(bool ending = false) {
        // Closing comes first, since a child waiting for a request sees the end of the stream and
        // leaves Serve.
        if (m_sock >= 0) {
            ::close(m_sock);
            m_sock = -1;
        }
        int status = -1;
        if (m_pid > 0) {
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            // waitpid returns 0 while the child still runs. 500 rounds of 2 ms give an ending
            // child about a second; without `ending` the loop is skipped.
            for (int i = 0; ending && done == 0 && i < 500; ++i) {
                ::usleep(2000);
                done = ::waitpid(m_pid, &status, WNOHANG);
            }
            // The child has not been reaped yet, so its process id still belongs to it. The
            // blocking wait afterwards collects it, so that no zombie remains, and is repeated
            // when a signal interrupts it.
            if (done == 0) {
                ::kill(m_pid, SIGKILL);
                while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            m_pid = -1;
        }
        return status;
    }

    pid_t m_pid;
    int m_sock;
};

class CNwbRecording : public CRecording {
  public:
    // m_width is taken in the initializer list, before the body moves the channels out of layout.
    // It cannot be zero, as DecodeNwbLayout refuses a layout without channels, so Read may divide
    // by it.
    CNwbRecording(const std::string& path, std::unique_ptr<CReaderProcess> reader, NwbLayout layout,
                  std::chrono::milliseconds readTimeout)
        : m_reader(std::move(reader)), m_width(layout.channels.size()), m_readTimeout(readTimeout) {
        m_path = path;
        m_format = "NWB";
        m_rate = layout.rate;
        m_frames = layout.frames;
        m_channels = std::move(layout.channels);
    }

    // Splits the request into pieces the child accepts and waits for each answer before asking for
    // the next. When a piece fails, the earlier ones are already in out.
    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        if (first > m_frames || count > m_frames - first) {
            *error = "read outside the recording";
            return false;
        }
        // With 64 channels a piece is 16384 frames, so 40000 frames are fetched as 16384, 16384
        // and 7232.
        const std::size_t piece = std::max<std::size_t>(kPieceValues / m_width, 1);
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(piece, count - done);
            std::vector<std::uint8_t> request;
            Put<std::uint64_t>(&request, first + done);
            Put<std::uint64_t>(&request, n);
            const std::size_t bytes = n * m_width * sizeof(std::int16_t);
            // A failed exchange ends the child for good, and every later Read of this recording
            // then fails here.
            if (!m_reader->Send(kReadMessage, request)) {
                *error = "cannot read the data of " + m_path + ": " +
                         m_reader->Failure(Received::Closed);
                return false;
            }
            // One byte more than the samples, for the kind.
            const Received got = m_reader->Receive(bytes + 1, m_readTimeout, &m_message);
            if (got != Received::Ok) {
                *error = "cannot read the data of " + m_path + ": " + m_reader->Failure(got);
                return false;
            }
            // A data message of another size is refused, because the loop below reads exactly n *
            // m_width values from it.
            if (m_message[0] != kDataMessage || m_message.size() != bytes + 1) {
                *error = "cannot read the data of " + m_path;
                if (m_message[0] == kErrorMessage) {
                    *error += ": " + Printable(std::string(m_message.begin() + 1, m_message.end()));
                }
                return false;
            }
            const std::uint8_t* in = m_message.data() + 1;
            std::int32_t* o = out + done * m_width;
            for (std::size_t i = 0; i < n * m_width; ++i) {
                std::int16_t v = 0;
                // The samples start one byte into the message and may be misaligned for a 16-bit
                // load, so they are copied out.
                std::memcpy(&v, in + i * sizeof v, sizeof v);
                o[i] = v;
            }
            done += n;
        }
        return true;
    }

  private:
    std::unique_ptr<CReaderProcess> m_reader;
    std::size_t m_width;
    std::chrono::milliseconds m_readTimeout;
    std::vector<std::uint8_t> m_message;
};

}  // namespace

// DecodeNwbLayout must read the same fields in the same order and widths. The head takes 20 bytes
// and each channel 27 plus its name, so two channels called e0 and e1 make 78 bytes.
std::vector<std::uint8_t> EncodeNwbLayout(const NwbLayout& layout) {
    std::vector<std::uint8_t> b;
    Put<double>(&b, layout.rate);
    Put<std::uint64_t>(&b, layout.frames);
    Put<std::uint32_t>(&b, static_cast<std::uint32_t>(layout.channels.size()));
    for (const RecordingChannel& c : layout.channels) {
        const std::string name = c.name.substr(0, kMaxNameBytes);
        Put<std::uint8_t>(&b, c.kind == ChannelKind::Analog ? 1 : 0);
        Put<std::uint16_t>(&b, static_cast<std::uint16_t>(name.size()));
        PutBytes(&b, name.data(), name.size());
        Put<double>(&b, c.uvPerBit);
        Put<double>(&b, c.offsetUv);
        Put<std::int32_t>(&b, c.rawMin);
        Put<std::int32_t>(&b, c.rawMax);
    }
    return b;
}

// Checks each value again instead of relying on ReadLayout, because the sender may have been
// corrupted by the file it was reading. No partial layout is returned: the first bad value gives
// nullopt and a reason.
std::optional<NwbLayout> DecodeNwbLayout(const std::uint8_t* bytes, std::size_t size,
                                         std::string* error) {
    CFields in(bytes, size);
    NwbLayout layout;
    layout.rate = in.Get<double>();
    layout.frames = in.Get<std::uint64_t>();
    const auto channels = in.Get<std::uint32_t>();
    if (!in.Ok() || !RateInBounds(layout.rate) || layout.frames == 0 || channels == 0 ||
        channels > kMaxRecordingChannels) {
        *error = "the reading process reported an impossible layout";
        return std::nullopt;
    }
    for (std::uint32_t c = 0; c < channels && in.Ok(); ++c) {
        RecordingChannel ch;
        const auto kind = in.Get<std::uint8_t>();
        const auto length = in.Get<std::uint16_t>();
        // A name that is too long is not read here; the check further down refuses the channel.
        ch.name = length <= kMaxNameBytes ? in.Text(length) : std::string();
        ch.kind = kind == 1 ? ChannelKind::Analog : ChannelKind::Electrode;
        ch.uvPerBit = in.Get<double>();
        ch.offsetUv = in.Get<double>();
        ch.rawMin = in.Get<std::int32_t>();
        ch.rawMax = in.Get<std::int32_t>();
        // The raw range must be non-empty and fit 16 bits, like the samples that Read delivers. A
        // message that ends early also stops here.
        if (!in.Ok() || kind > 1 || length > kMaxNameBytes || !std::isfinite(ch.uvPerBit) ||
            !(ch.uvPerBit > 0) || !std::isfinite(ch.offsetUv) || ch.rawMin < -32768 ||
            ch.rawMax > 32767 || ch.rawMin >= ch.rawMax) {
            *error = "the reading process reported an impossible channel";
            return std::nullopt;
        }
        layout.channels.push_back(std::move(ch));
    }
    // Bytes left over mean that the two sides disagree about the format.
    if (!in.Ok() || !in.AtEnd()) {
        *error = "the reading process reported a malformed layout";
        return std::nullopt;
    }
    return layout;
}

std::unique_ptr<CRecording> OpenNwb(const std::string& path, std::string* error,
                                    NwbPatience patience) {
    // Opened in the parent and inherited through the fork; the child opens the file again by way
    // of this descriptor, not by the path.
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        return nullptr;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("cannot start the reading process: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Room for a whole answer in the socket, so that one arrives in a few system calls.
    for (const int end : pair) {
        const int bytes = static_cast<int>(kPieceValues * sizeof(std::int16_t));
        ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    // Taken before the fork, so that the child can compare it with its own parent id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        RunReader(fd, pair[1], parent);
    }
    // Saved at once, because the close calls may change errno. The parent has to close the child's
    // end of the pair: while it held a copy, the death of the child would not show as a closed
    // socket.
    const int forkError = errno;
    ::close(fd);
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        *error = std::string("cannot start the reading process: ") + std::strerror(forkError);
        return nullptr;
    }
    // From here on each early return destroys reader, which ends and reaps the child.
    auto reader = std::make_unique<CReaderProcess>(pid, pair[0]);
    std::vector<std::uint8_t> message;
    // This wait covers the start of the child, the opening of the file and the reading of its
    // layout.
    const Received got = reader->Receive(kMaxLayoutBytes, patience.open, &message);
    if (got != Received::Ok) {
        *error = reader->Failure(got);
        return nullptr;
    }
    if (message[0] == kErrorMessage) {
        *error = Printable(std::string(message.begin() + 1, message.end()));
        return nullptr;
    }
    std::optional<NwbLayout> layout =
        message[0] == kLayoutMessage
            ? DecodeNwbLayout(message.data() + 1, message.size() - 1, error)
            : std::nullopt;
    if (!layout) {
        // DecodeNwbLayout has already set the error for a bad layout, so a text is needed here
        // just for an unexpected kind of message.
        if (message[0] != kLayoutMessage) {
            *error = "the reading process sent a malformed answer";
        }
        return nullptr;
    }
    // The recording takes over the reader, so the child lives as long as the recording does.
    return std::make_unique<CNwbRecording>(path, std::move(reader), std::move(*layout),
                                           patience.read);
}

}  // namespace vq::sim::replay
