// A stand-in for VICE's x64sc and xscpu64 in the runner tests. It takes VICE's command line,
// listens for the binary monitor on -binarymonitoraddress, answers MachineVideoStandard by
// -model (ntsc 2, anything else 1), sends VICE's register and stopped events before its first
// answer on each connection, and exits on quit.
//
// It records what it was started with in "fake-vice-{pid}.txt" in its working folder (written
// whole, then renamed into place): "cwd {folder}", one "arg {argument}" a line, one
// "fd {n} {target}" a line for each descriptor it was handed, and "listen ok" or "listen failed".
// Each program it is told to load is appended to "fake-vice-{pid}.log" as "autostart {path}".
// It ends by itself after 60 s so that no test leaves it behind.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string read_link(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

// The descriptors this process was started with, before it opens any of its own.
std::vector<std::string> inherited_fds() {
    std::vector<std::string> lines;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return {"fd listing failed"};
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own) continue;
        lines.push_back("fd " + std::to_string(fd) + " " + read_link(std::string("/proc/self/fd/") + entry->d_name));
    }
    ::closedir(listing);
    return lines;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A response as VICE lays it out: start byte, API version, body length, type, error, request id.
std::vector<std::uint8_t> response(std::uint8_t type, std::uint8_t error, std::uint32_t id,
                                   const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out{0x02, 0x02};
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.push_back(type);
    out.push_back(error);
    put_u32(out, id);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void append_line(const std::string& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    ::alarm(60);
    const std::vector<std::string> fds = inherited_fds();
    char cwd[4096];
    const std::string folder = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";

    std::string model = "pal";
    int port = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-model") == 0) model = argv[i + 1];
        if (std::strcmp(argv[i], "-binarymonitoraddress") == 0) {
            const char* colon = std::strrchr(argv[i + 1], ':');
            if (colon != nullptr) port = std::atoi(colon + 1);
        }
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = port > 0 &&
                           ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(listener, 4) == 0;

    const std::string pid = std::to_string(::getpid());
    std::string record = "cwd " + folder + "\n";
    for (int i = 1; i < argc; ++i) record += std::string("arg ") + argv[i] + "\n";
    for (const std::string& line : fds) record += line + "\n";
    record += listening ? "listen ok\n" : "listen failed\n";
    const std::string record_name = "fake-vice-" + pid + ".txt";
    append_line(record_name + ".part", record.substr(0, record.size() - 1));
    ::rename((record_name + ".part").c_str(), record_name.c_str());
    if (!listening) {
        std::puts("Error - vice_network_server(): bind() failed: Address already in use\n"
                  "Error - monitor_binary_activate(): could not initialize listening socket");
        std::fflush(stdout);
        for (;;) ::pause();
    }

    const std::uint64_t standard = model == "ntsc" ? 2 : 1;
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        bool answered = false;
        for (;;) {
            std::uint8_t head[11];
            if (!read_all(client, head, sizeof head)) break;
            const std::uint32_t length = head[2] | head[3] << 8 | head[4] << 16 | static_cast<std::uint32_t>(head[5]) << 24;
            const std::uint32_t id = head[6] | head[7] << 8 | head[8] << 16 | static_cast<std::uint32_t>(head[9]) << 24;
            const std::uint8_t command = head[10];
            if (length > 4096) break;
            std::vector<std::uint8_t> body(length);
            if (!read_all(client, body.data(), body.size())) break;
            if (!answered) {
                // A running VICE reports its registers and that it stopped when the monitor opens.
                const std::vector<std::uint8_t> registers{0x02, 0x00, 0x03, 0x00, 0x34, 0x12, 0x03, 0x01, 0xab, 0x00};
                const std::vector<std::uint8_t> stopped{0x62, 0x00};
                write_all(client, response(0x31, 0, 0xffffffff, registers).data(), 12 + registers.size());
                write_all(client, response(0x62, 0, 0xffffffff, stopped).data(), 12 + stopped.size());
                answered = true;
            }
            std::vector<std::uint8_t> reply;
            std::uint8_t error = 0;
            if (command == 0x51) {
                const std::string name(body.begin() + 1, body.end());
                if (name == "MachineVideoStandard") {
                    reply = {0x01, 0x04};
                    put_u32(reply, static_cast<std::uint32_t>(standard));
                } else {
                    error = 0x01;
                }
            } else if (command == 0xDD && body.size() >= 4) {
                append_line("fake-vice-" + pid + ".log",
                            "autostart " + std::string(body.begin() + 4, body.end()));
            } else if (command != 0x81 && command != 0xAA && command != 0xBB) {
                error = 0x83;
            }
            // On quit the monitor's port closes first, so that a new emulator can take it at once
            // (this program's exit can be slow under the sanitizers).
            if (command == 0xBB) ::close(listener);
            const auto frame = response(command, error, id, reply);
            write_all(client, frame.data(), frame.size());
            if (command == 0xBB) return 0;
        }
        ::close(client);
    }
}
