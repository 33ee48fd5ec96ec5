#pragma once
// Who the application is and how its main window opens.

#include <string_view>

namespace vardello::identity {

inline constexpr std::string_view product_name = "Vardello";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view description = "Vardello: pictures into Commodore 64 picture formats";
inline constexpr const char* application_id = "org.vardello.Vardello";

// The page's own origin: the shell's URI scheme on one host.
inline constexpr const char* app_scheme = "vardello";
inline constexpr const char* app_host = "localhost";
inline constexpr std::string_view app_origin = "vardello://localhost";

// The product's web pages, the only addresses the opener hands to the desktop.
inline constexpr const char* product_host = "vardello.org";

inline constexpr const char* main_title = "Vardello";
inline constexpr const char* main_page = "index.html";
inline constexpr int main_width = 1440;
inline constexpr int main_height = 900;
inline constexpr int main_min_width = 960;
inline constexpr int main_min_height = 600;

inline constexpr const char* main_label = "main";
inline constexpr const char* preview_label = "preview";

}  // namespace vardello::identity
