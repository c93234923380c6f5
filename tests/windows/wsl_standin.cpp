// wsl.exe as the WSL tests need it under Wine, which cannot run a Linux program with pipes of its
// own: this program hands its arguments (as CommandLineToArgvW reads the command line) and its
// standard input to the relay on loopback (tests/windows/wsl_relay.py, its port in
// VELTRANO_WSL_RELAY), which does what wsl.exe does with them, and writes back the relay's
// output streams and exit status as its own.
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string standardInput() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string data;
    const DWORD type = GetFileType(in);
    if (type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) return data;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(in, buf, sizeof buf, &n, nullptr) != 0 && n > 0) data.append(buf, n);
    return data;
}

void writeAll(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        if (WriteFile(h, at, static_cast<DWORD>(left), &n, nullptr) == 0 || n == 0) return;
        at += n;
        left -= n;
    }
}

// One request line out, one answer line back.
std::string ask(const std::string& request) {
    const char* port = std::getenv("VELTRANO_WSL_RELAY");
    WSADATA wsa;
    if (port == nullptr || WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return {};
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        const std::string line = request + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const int n = send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) break;
            sent += n;
        }
        char buf[65536];
        for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
    }
    closesocket(s);
    return answer;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    LocalFree(argv);
    const nlohmann::json request = {{"argv", args}, {"stdin", hex(standardInput())}};
    const auto answer = nlohmann::json::parse(ask(request.dump()), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        writeAll(STD_ERROR_HANDLE, "wsl stand-in: no answer from the relay\n");
        ExitProcess(1);
    }
    writeAll(STD_OUTPUT_HANDLE, unhex(answer.value("stdout", "")));
    writeAll(STD_ERROR_HANDLE, unhex(answer.value("stderr", "")));
    ExitProcess(answer.value("exit", 1U));
}
