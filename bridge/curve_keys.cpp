/*
 * Makes, stores and reads back CURVE key pairs as small text files, and takes apart the TCP
 * endpoints that go with them. WriteKeyPair gets a pair from libzmq and puts it on disk through
 * WriteNewFile, the secret file first and the public one after it. ReadKeyFile checks the file's
 * type, size and mode before it parses a line, and hands the keys out only once ValidKey has
 * passed them. HeartbeatEndpoint builds on SplitTcpEndpoint, whose port range leaves room for the
 * port above. Failures come back as false, with a text in `error` where the function has one.
 */
#include "bridge/curve_keys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vq::bridge {

namespace {

// Z85 writes 4 bytes as 5 characters, so a 32-byte CURVE key takes 32 / 4 * 5 = 40.
constexpr std::size_t kZ85KeyLength = 40;

// The length is tested first because zmq_z85_decode writes as many bytes as the text calls for: 40
// characters fill `raw` exactly, and a longer text would run past it. The decoded bytes are
// dropped; only success matters.
bool ValidKey(const std::string& z85) {
    if (z85.size() != kZ85KeyLength) {
        return false;
    }
    std::array<std::uint8_t, 32> raw{};
    return zmq_z85_decode(raw.data(), z85.c_str()) != nullptr;
}

// O_EXCL makes the open fail when the name is already taken, so an existing key is not
// overwritten, and O_NOFOLLOW refuses a symbolic link in its place. The mode is given at creation,
// so the file is at no time open to other users.
bool WriteNewFile(const std::string& path, const std::string& text, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // The mode is set again in case a umask made it stricter than asked: it cannot make it
    // wider, but the file should read as 0600 whatever the umask.
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from `done`. A call interrupted
    // by a signal is repeated; a result of zero ends the loop, which could otherwise spin without
    // progress.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides too.
    if (::close(fd) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Strips blanks, tabs, carriage returns and double quotes from both ends, so `"abc"` and a line
// with a CR LF ending both give the bare text. Text made up of these characters alone gives an
// empty string.
std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\"");
    if (a == std::string::npos) {
        return {};
    }
    const std::size_t b = s.find_last_not_of(" \t\r\"");
    return s.substr(a, b - a + 1);
}

}  // namespace

bool WriteKeyPair(const std::string& path, std::string* error) {
    // One more than the key length, for the terminating NUL that zmq_curve_keypair writes.
    std::array<char, kZ85KeyLength + 1> pub{};
    std::array<char, kZ85KeyLength + 1> sec{};
    if (zmq_curve_keypair(pub.data(), sec.data()) != 0) {
        *error = std::string("cannot make a CURVE key pair: ") + zmq_strerror(zmq_errno());
        return false;
    }
    const std::string header = "# ZeroMQ CURVE key, Z85\n";
    const std::string publicLine = "public-key = " + std::string(pub.data()) + "\n";
    if (!WriteNewFile(path, header + publicLine + "secret-key = " + sec.data() + "\n", error)) {
        return false;
    }
    // When the public file cannot be made, the secret file created just above is removed again;
    // left in place, it would make the next try fail because the path exists.
    if (!WriteNewFile(path + ".pub", header + publicLine, error)) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// `*keys` is assigned only after the checks have passed, so a caller's keys stay as they were on
// failure.
bool ReadKeyFile(const std::string& path, bool needSecret, CurveKeys* keys, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statOk || !S_ISREG(st.st_mode) || st.st_size > 4096) {
        *error = path + ": not a key file";
        return false;
    }
    // 077 masks the group and other permission bits: 0600 gives 0 and passes, 0640 gives 040 and
    // is refused. A public key file is not held to this.
    if (needSecret && (st.st_mode & 077) != 0) {
        *error = path + ": a secret key readable by others (chmod 600 it)";
        return false;
    }
    std::ifstream in(path);
    std::string line;
    CurveKeys k;
    while (std::getline(in, line)) {
        // Only a '#' in the first column starts a comment. It is also a Z85 character, so cutting
        // lines at a later '#' could shorten a key.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first '=' is the separator. Z85 uses '=' too, so a search from the end could split
        // inside the key.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // Unknown names are passed over, and when a name is repeated the last line wins.
        if (name == "public-key") {
            k.publicKey = value;
        } else if (name == "secret-key") {
            k.secretKey = value;
        }
    }
    if (!ValidKey(k.publicKey)) {
        *error = path + ": no valid public-key line";
        return false;
    }
    if (needSecret && !ValidKey(k.secretKey)) {
        *error = path + ": no valid secret-key line";
        return false;
    }
    *keys = k;
    return true;
}

bool SplitTcpEndpoint(const std::string& endpoint, std::string* host, int* port) {
    const std::string scheme = "tcp://";
    if (endpoint.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos || colon < scheme.size()) {
        return false;
    }
    const std::string digits = endpoint.substr(colon + 1);
    // At most five digits keep the value below 100000, so stoi can neither throw nor overflow.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int p = std::stoi(digits);
    // 65534 rather than 65535, so that port + 1 in HeartbeatEndpoint is still a valid port.
    if (p < 1 || p > 65534) {
        return false;
    }
    *host = endpoint.substr(scheme.size(), colon - scheme.size());
    *port = p;
    return !host->empty();
}

bool HeartbeatEndpoint(const std::string& endpoint, std::string* out) {
    std::string host;
    int port = 0;
    if (!SplitTcpEndpoint(endpoint, &host, &port)) {
        return false;
    }
    *out = "tcp://" + host + ":" + std::to_string(port + 1);
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") {
        return true;
    }
    in_addr a{};
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace vq::bridge
