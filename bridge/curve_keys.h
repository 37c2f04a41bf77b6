#pragma once
// CURVE key files and endpoints, shared by the bridge and the simulator's network source.
//
// A key file is text: "public-key = <40 Z85 characters>" and, in a secret file,
// "secret-key = <40 Z85 characters>"; lines starting with '#' are comments. `--keygen PATH`
// writes PATH (both keys) and PATH.pub (the public key only), each with mode 0600.
#include <string>

namespace vq::bridge {

struct CurveKeys {
    std::string publicKey;  // Z85, 40 characters
    std::string secretKey;  // Z85, 40 characters; empty in a public key file
};

// Writes a new key pair to `path` and `path`.pub; neither may exist yet.
bool WriteKeyPair(const std::string& path, std::string* error);

// Reads a key file. With `needSecret` the file must hold a secret key and be readable by its
// owner only (mode 0600 or stricter).
bool ReadKeyFile(const std::string& path, bool needSecret, CurveKeys* keys, std::string* error);

// "tcp://HOST:PORT" split; false for anything else.
bool SplitTcpEndpoint(const std::string& endpoint, std::string* host, int* port);

// The same endpoint with its port raised by one (the heartbeat socket's).
bool HeartbeatEndpoint(const std::string& endpoint, std::string* out);

// True for the loopback interface (127.0.0.0/8, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

}  // namespace vq::bridge
