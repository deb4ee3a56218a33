#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The settings the program reads, each from an environment variable with a default, and the command
// line option that sets it. An option is applied by setting its environment variable before anything
// reads it, so the option, the environment and the default make one chain for every setting.
struct ProgramSetting {
    std::string_view option;       // "content-host" for --content-host
    std::string_view environment;  // "MB_CONTENT_HOST"
    std::string_view defaultValue;
    std::string_view description;
};

class ProgramSettings {
public:
    static std::span<const ProgramSetting> all();
    static const ProgramSetting* find(std::string_view option);
    // Sets the setting's environment variable (overriding the environment).
    static void apply(const ProgramSetting& setting, const std::string& value);
    // Whether the environment (or an option already applied) gives the setting a value.
    static std::optional<std::string> configured(std::string_view environment);
};
