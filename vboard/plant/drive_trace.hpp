// The drive trace: one CSV row per millisecond of board time with the plant's
// currents and speed, the firmware's references, measurements and states (read
// by name from the image), the four outputs' duties and the battery's mean
// current over the millisecond. Each row first advances the plant to its own
// time (with the gates as they stand), so currents move on while no PWM edge
// and no conversion calls the plant (the timer stopped, a blocking wait). A row
// that cannot be written ends the run; finish() writes the row of the run's end
// and flushes.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../board_io.hpp"
#include "plant_port.hpp"

namespace plant {

class DriveTrace : public vb::BoardListener {
public:
    static constexpr vb::Cycle interval = vb::kCoreHz / 1000;

    DriveTrace(const std::string& path, vb::BoardIo& board, PlantPortAdapter& port);
    ~DriveTrace();
    DriveTrace(const DriveTrace&) = delete;
    DriveTrace& operator=(const DriveTrace&) = delete;

    void write_row(vb::Cycle now);
    // The run has ended at `now`: its last row, then everything to the file.
    void finish(vb::Cycle now);
    // The interrupt chain's first PA10 edge: from then on the firmware's
    // variables hold values (before, RAM holds the board's fill pattern).
    void on_pin(char port, unsigned pin, bool level, vb::Cycle cycle) override;
    const std::string& path() const { return path_; }

private:
    struct Column {
        const char* heading;
        const char* variable;  // firmware global
        double scale;          // applied to its value
        std::optional<vb::Variable> found;
    };

    std::string path_;
    std::FILE* file_;
    vb::BoardIo& board_;
    PlantPortAdapter& port_;
    std::vector<Column> firmware_;
    bool firmware_running_ = false;
    double last_charge_ = 0.0;
    double last_bus_integral_ = 0.0;
    double last_time_ = 0.0;
    vb::Cycle last_row_ = 0;
    bool failed_ = false;
};

}  // namespace plant
