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

// A damaged copy's number as its name spells it: decimal digits of any length, so no copy found is
// ever overlooked and no number overflows. Values are compared without their leading zeros, a
// shorter number being the smaller.
struct CopyNumber {
    std::string value, name;
    bool operator<(const CopyNumber& other) const {
        if (value.size() != other.value.size())
            return value.size() < other.value.size();
        return value != other.value ? value < other.value : name < other.name;
    }
};

std::string plusOne(std::string digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

}  // namespace

bool moveFileAside(const std::string& path, std::string* movedTo) {
    // "<path>.damaged.<n>": numbers only grow, so a later damage never replaces an earlier copy;
    // beyond the bound the oldest copies go.
    const size_t slash = path.rfind('/');
    const std::string folder = folderOf(path);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".damaged.";
    std::vector<CopyNumber> copies;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const size_t first = digits.find_first_not_of('0');
            copies.push_back({first == std::string::npos ? "0" : digits.substr(first), name});
        }
        ::closedir(dir);
    }
    std::sort(copies.begin(), copies.end());
    // One past the highest; and should that name be taken all the same (a folder that could not be
    // listed, a copy made since), the next free one.
    std::string next = copies.empty() ? "1" : plusOne(copies.back().value);
    struct stat st;
    while (::lstat((path + ".damaged." + next).c_str(), &st) == 0)
        next = plusOne(next);
    const std::string aside = path + ".damaged." + next;
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        Logger::error("[moveFileAside] can't move '%s' aside: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    Logger::error("[moveFileAside] unreadable '%s' kept as '%s'", path.c_str(), aside.c_str());
    copies.push_back({next, prefix + next});
    for (size_t i = 0; i + kDamagedCopies < copies.size(); ++i) {
        const std::string old = folder + "/" + copies[i].name;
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
