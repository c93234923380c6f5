#pragma once
// Helpers the stand-in's sites share.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

namespace standin {

// Lower-case hexadecimal SHA-256.
std::string sha256(const std::string& bytes);

// Waits up to `limit`, returning early when the server stops.
void linger(const std::atomic<bool>& stopping, std::chrono::milliseconds limit);

// For the request's bearer key: 200 when it is a key of a group offering `model`, 403 for a known
// key without it, 401 for an unknown key.
int keyAccess(const httplib::Request& req, const std::string& model);

}  // namespace standin
