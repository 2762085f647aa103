// A directory of the test's own under the system's temporary directory, unique to each
// run so that runs on one machine never collide, and removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class ScratchDir {
public:
    ScratchDir() {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::random_device zufall;
        path_ = std::filesystem::temp_directory_path() /
                ("ton_" + test + "_" + std::to_string(zufall()) + std::to_string(zufall()));
        std::filesystem::create_directories(path_);
    }
    // Read-only entries a test made are made writable again, so that they can go.
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (!it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
