#pragma once
// toml-test's documents, for the suites that read or edit TOML.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_paths.hpp"

// toml-test's documents by their name below the suite ("valid/…", "invalid/…"): Debian's copy
// always, and the newer copy in the shared test data, by its TOML 1.0 list, when it is there.
inline std::vector<std::pair<std::string, std::filesystem::path>> tomlSuite() {
    namespace fs = std::filesystem;
    namespace test_paths = veltrano::test_paths;
    std::vector<std::pair<std::string, fs::path>> files;
    const fs::path debian(test_paths::kDebianTomlTest);
    std::error_code ec;
    // Debian's copy already carries one TOML 1.1 document; the readers follow TOML 1.0.
    const std::set<std::string> newer = {"valid/string/escape-esc.toml"};
    for (auto it = fs::recursive_directory_iterator(debian, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().lexically_relative(debian).generic_string();
        if (it->path().extension() == ".toml" && !newer.contains(name))
            files.emplace_back(std::move(name), it->path());
    }
    const fs::path suite = fs::path(test_paths::kTestdata) / "toml-test";
    std::ifstream list(suite / "files-toml-1.0.0");
    for (std::string name; std::getline(list, name);)
        if (name.ends_with(".toml")) files.emplace_back(name, suite / name);
    return files;
}
