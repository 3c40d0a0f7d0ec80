#include "vcd_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace vb::links {

VcdWriter::~VcdWriter() {
    if (file_) std::fclose(file_);
}

bool VcdWriter::open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string VcdWriter::code_for(size_t index) {
    // Identifier codes from the printable characters '!' to '~'.
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index > 0);
    return code;
}

int VcdWriter::add_wire(const std::string& name) {
    variables_.push_back({name, false, code_for(variables_.size()), 0.0, false});
    return static_cast<int>(variables_.size() - 1);
}

int VcdWriter::add_real(const std::string& name) {
    variables_.push_back({name, true, code_for(variables_.size()), 0.0, false});
    return static_cast<int>(variables_.size() - 1);
}

void VcdWriter::begin(const std::vector<double>& initial_values) {
    if (!file_) return;
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(file_, "$date %s $end\n$version kelvara-vb $end\n$timescale 1ps $end\n", date);
    std::fprintf(file_, "$scope module kelvara $end\n");
    for (const auto& v : variables_)
        std::fprintf(file_, "$var %s %d %s %s $end\n", v.real ? "real" : "wire", v.real ? 64 : 1,
                     v.code.c_str(), v.name.c_str());
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (size_t i = 0; i < variables_.size(); ++i) {
        auto& v = variables_[i];
        v.value = i < initial_values.size() ? initial_values[i] : 0.0;
        write_value(v, v.value);
        v.written = true;
    }
    std::fprintf(file_, "$end\n");
    time_written_ = true;
}

void VcdWriter::write_value(const Variable& v, double value) {
    if (v.real) std::fprintf(file_, "r%.17g %s\n", value, v.code.c_str());
    else std::fprintf(file_, "%c%s\n", value != 0.0 ? '1' : '0', v.code.c_str());
}

void VcdWriter::change(int id, double value, Cycle cycle) {
    if (!file_ || id < 0 || static_cast<size_t>(id) >= variables_.size()) return;
    pending_.push_back({cycle, id, value});
}

void VcdWriter::flush_until(Cycle horizon) {
    if (!file_ || pending_.empty()) return;
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Change& a, const Change& b) { return a.cycle < b.cycle; });
    size_t done = 0;
    Cycle current = written_until_;
    bool stamped = false;
    for (; done < pending_.size() && pending_[done].cycle <= horizon; ++done) {
        const Change& c = pending_[done];
        Variable& v = variables_[static_cast<size_t>(c.id)];
        if (v.real ? v.value == c.value : (v.value != 0.0) == (c.value != 0.0)) continue;
        // A change older than what is already written goes at the last time
        // written: time never runs backwards in the file.
        const Cycle at = std::max(c.cycle, written_until_);
        if (!stamped || at != current) {
            std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(at * kPicosecondsPerCycle));
            current = at;
            stamped = true;
        }
        write_value(v, c.value);
        v.value = c.value;
        written_until_ = at;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void VcdWriter::close(Cycle end) {
    if (!file_) return;
    flush_until(~Cycle{0});
    std::fprintf(file_, "#%llu\n",
                 static_cast<unsigned long long>(std::max(end, written_until_) * kPicosecondsPerCycle));
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace vb::links
