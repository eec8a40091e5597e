#include "common/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/number_text.h"

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// The first number in a file such as /sys/fs/cgroup/memory.max; 0 when the
// file is missing or says "max".
std::size_t numberInFile(const char* path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return 0;
    try {
        return static_cast<std::size_t>(std::stoull(word));
    } catch (...) {
        return 0;
    }
}

// The process's address space in use now, from /proc/self/statm.
std::size_t addressSpaceInUse() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0;
    if (!(in >> pages)) return 0;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::size_t defaultMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    std::size_t machine = pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                                                    : std::size_t{4} << 30;
    // A container's memory limit (control groups v2, then v1); an absent or
    // unlimited one reads as 0 or as a huge number.
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        const std::size_t limit = numberInFile(path);
        if (limit > 0 && limit < machine) machine = limit;
    }
    std::size_t budget = machine / 4;
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const std::size_t limit = static_cast<std::size_t>(as.rlim_cur);
        const std::size_t used = addressSpaceInUse();
        // Threads' stacks and heaps, and the libraries a picture needs, take
        // address space besides the budget.
        const std::size_t left = limit > used + 64 * MiB ? limit - used - 64 * MiB : 0;
        budget = std::min(budget, left / 2);
    }
    return std::max(budget, 16 * MiB);
}

bool parseMemorySize(std::string_view text, std::size_t& bytes) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // The unit: [KMGT] then optional "B" or "iB".
    double scale = 1;
    std::size_t end = text.size();
    auto lower = [&](std::size_t i) { return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))); };
    if (end >= 1 && lower(end - 1) == 'b') {
        --end;
        if (end >= 1 && lower(end - 1) == 'i') --end;
    }
    if (end >= 1) {
        const char u = lower(end - 1);
        const int power = u == 'k' ? 1 : u == 'm' ? 2 : u == 'g' ? 3 : u == 't' ? 4 : 0;
        if (power > 0) {
            scale = std::ldexp(1.0, 10 * power);
            --end;
        } else if (end != text.size()) {
            return false;  // "B" or "iB" without K, M, G or T
        }
    }
    double value;
    if (end == 0 || !readWholeNumber(text.substr(0, end), value)) return false;
    // No sign allowed, and a whole number of bytes at least 1.
    const std::string_view number = text.substr(0, end);
    if (number.find_first_of("+-") != std::string_view::npos) return false;
    const double b = std::floor(value * scale);
    if (!(b >= 1) || !(b < 9.2e18)) return false;
    bytes = static_cast<std::size_t>(b);
    return true;
}

std::string memoryText(std::size_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[48];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%zu bytes", bytes);
    else
        std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f %s" : v >= 10 ? "%.1f %s" : "%.2f %s", v, units[u]);
    std::string out(buf);
    std::replace(out.begin(), out.end(), ',', '.');  // whatever the locale
    return out;
}
