// vardello-call: runs commands of the command layer from a script, for developers and outside
// checks; never installed.
//
//   vardello-call [--data-folder DIR] [--payload DIR] < requests
//
// Each line of stdin is one request {"cmd": name, "args": value, "body": file}; "args" and
// "body" may be left out. Each request goes through the channel as the front end sends it
// (arguments percent-encoded into "x-args") and its reply's JSON is printed as one line on
// stdout. With --payload, a reply's payload is written to DIR/{n}.bin, n counting requests from
// 1. The data folder (presets, recovery copies) is the user's unless --data-folder names one.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/dispatch/command_boundary.hpp"

namespace {

int usage() {
    std::cerr << "usage: vardello-call [--data-folder DIR] [--payload DIR] < requests\n";
    return 2;
}

void print_error(const std::string& text) {
    std::cout << nlohmann::json{{"error", "vardello-call: " + text}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace)
              << '\n';
}

} // namespace

int main(int argc, char** argv) {
    std::string data_folder;
    std::string payload_folder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--data-folder" || option == "--payload") && i + 1 < argc) {
            (option == "--payload" ? payload_folder : data_folder) = argv[++i];
        } else {
            return usage();
        }
    }
    auto app = data_folder.empty() ? vardello::app_new() : std::make_unique<vardello::App>(data_folder);

    std::string line;
    for (unsigned long n = 1; std::getline(std::cin, line); ++n) {
        const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            print_error("line " + std::to_string(n) + " isn't a request {\"cmd\": name, \"args\": value, \"body\": file}");
            continue;
        }
        std::vector<vardello::RequestHeader> headers{{"x-cmd", request["cmd"].get<std::string>()}};
        if (request.contains("args"))
            headers.push_back({"x-args", vardello::api::percent_encode(request["args"].dump(-1, ' ', false))});
        std::vector<std::uint8_t> body;
        if (request.contains("body")) {
            if (!request["body"].is_string()) {
                print_error("line " + std::to_string(n) + ": \"body\" names a file");
                continue;
            }
            std::ifstream file(request["body"].get<std::string>(), std::ios::binary);
            if (!file) {
                print_error("line " + std::to_string(n) + ": the body file can't be read");
                continue;
            }
            body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        const std::vector<std::uint8_t> frame = vardello::handle_request(*app, headers, body);
        const std::size_t json_length = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (std::size_t(frame[3]) << 24);
        std::cout.write(reinterpret_cast<const char*>(frame.data() + 4), static_cast<std::streamsize>(json_length));
        std::cout << '\n' << std::flush;
        const std::size_t payload_size = frame.size() - 4 - json_length;
        if (!payload_folder.empty() && payload_size > 0) {
            std::ofstream out(payload_folder + "/" + std::to_string(n) + ".bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(frame.data() + 4 + json_length), static_cast<std::streamsize>(payload_size));
        }
    }
    return 0;
}
