#include "engine/online/SafeFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/utils.h"

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace

bool moveFileAside(const std::string& path, std::string* movedTo) {
    // "<path>.damaged.<n>": numbers only grow, so a later damage never replaces an earlier copy;
    // beyond the bound the oldest copies go.
    const size_t slash = path.rfind('/');
    const std::string folder = folderOf(path);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".damaged.";
    std::vector<unsigned long> numbers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            numbers.push_back(std::stoul(digits));
        }
        ::closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    const unsigned long next = numbers.empty() ? 1 : numbers.back() + 1;
    const std::string aside = path + ".damaged." + std::to_string(next);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        Logger::error("[moveFileAside] can't move '%s' aside: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    Logger::error("[moveFileAside] unreadable '%s' kept as '%s'", path.c_str(), aside.c_str());
    numbers.push_back(next);
    for (size_t i = 0; i + kDamagedCopies < numbers.size(); ++i) {
        const std::string old = path + ".damaged." + std::to_string(numbers[i]);
        if (::unlink(old.c_str()) == 0)
            Logger::message("[moveFileAside] dropped the oldest damaged copy '%s'", old.c_str());
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (movedTo)
        *movedTo = aside;
    return true;
}

bool isSafeFileId(const std::string& id) {
    if (id.empty() || id.find("..") != std::string::npos)
        return false;
    for (unsigned char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                  c == '_' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}
