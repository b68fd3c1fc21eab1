/*
 * Carries the library's kernel requests out as plain system calls on the running machine. Failed
 * opens and ioctls come back as the negated errno, so callers need not read errno themselves,
 * while the lookups answer a failure with an empty or zero value. The object holds no state, and
 * SystemKernel shares a single one.
 */
#include "i2cdev/Kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace i2cdev {

namespace {

class System : public Kernel {
public:
    std::vector<std::string> ListBuses() override {
        std::vector<std::pair<unsigned long, std::string>> found;
        DIR* dev = ::opendir("/dev");
        if (dev == nullptr) {
            return {};
        }
        while (const dirent* entry = ::readdir(dev)) {
            const std::string name = entry->d_name;
            // Takes "i2c-" followed by one to eight digits. The upper bound of 12 characters keeps
            // the number at 99999999 or less, so strtoul cannot overflow.
            if (name.rfind("i2c-", 0) != 0 || name.size() == 4 || name.size() > 12 ||
                name.find_first_not_of("0123456789", 4) != std::string::npos) {
                continue;
            }
            found.emplace_back(std::strtoul(name.c_str() + 4, nullptr, 10), "/dev/" + name);
        }
        ::closedir(dev);
        // Pairs sort by number first, so i2c-10 comes after i2c-2, where sorting the names would
        // put it before.
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        for (auto& [number, path] : found) {
            paths.push_back(std::move(path));
        }
        return paths;
    }

    int Open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    int Ioctl(int fd, unsigned long request, void* argument) override {
        const int result = ::ioctl(fd, request, argument);
        return result >= 0 ? result : -errno;
    }

    void Close(int fd) override { ::close(fd); }

    uint64_t DeviceNumber(int fd) override {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
            return 0;
        }
        return static_cast<uint64_t>(info.st_rdev);
    }

    Group GroupOf(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return {};
        }
        const group* owner = ::getgrgid(info.st_gid);
        return {owner != nullptr ? owner->gr_name : std::string(),
                (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0};
    }

    std::string AdapterName(const std::string& path) override {
        // By the device's number, so a bus reached through a link is named too.
        constexpr unsigned kI2cDevMajor = 89;
        struct stat info {};
        // The minor number is the bus number only under the i2c-dev major, so that is checked
        // first. A link to device 89:7 then reads the name of i2c-7, whatever the link is called.
        if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
            major(info.st_rdev) != kI2cDevMajor) {
            return {};
        }
        const std::string file =
            "/sys/class/i2c-dev/i2c-" + std::to_string(minor(info.st_rdev)) + "/name";
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        char text[128];
        const ssize_t got = ::read(fd, text, sizeof text);
        ::close(fd);
        if (got <= 0) {
            return {};
        }
        // read() adds no terminating null, so the length comes from `got`. The name ends at the
        // first newline, or runs to the end when there is none.
        std::string name(text, static_cast<size_t>(got));
        name = name.substr(0, name.find('\n'));
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        return name;
    }
};

}  // namespace

Kernel& SystemKernel() {
    static System system;
    return system;
}

}  // namespace i2cdev
