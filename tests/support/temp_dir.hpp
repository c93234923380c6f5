/*
 * Gives a test a scratch folder that lives as long as its TempDir object, with helpers that read
 * and write whole files as unchanged bytes. A path made with operator/ is just a name until
 * something creates it. writeFile does so, missing parent folders included, and the destructor
 * clears it all away.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

class TempDir {
  public:
    TempDir() {
        static thread_local std::mt19937_64 gen{std::random_device{}()};
        const auto base = std::filesystem::temp_directory_path();
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another draw instead of a shared folder.
        do {
            path_ = base / ("veltrano-test-" + std::to_string(gen() % 1'000'000'000));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~TempDir() {
        // A test may have taken permissions away from the folder, which would block the removal,
        // so they are added back first. The error code keeps the destructor from throwing.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names in `folder` that start with `prefix`.
inline std::vector<std::string> namesStartingWith(const std::filesystem::path& folder,
                                                  const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}
