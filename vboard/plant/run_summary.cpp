#include "run_summary.hpp"

#include <cmath>
#include <cstdio>

namespace plant {

std::string run_summary(const PlantPortAdapter& port, const std::string& trace_path) {
    const Plant& plant = port.plant();
    const RunExtremes& x = port.extremes();
    const EnergyLedger e = plant.energy();
    const double rpm = 60.0 / (2.0 * M_PI);
    const double km_h = 3.6 * plant.parameters().wheel_radius / plant.parameters().gear_ratio;
    const double throughput = e.battery_out + e.battery_in;
    char text[1024];
    int n = std::snprintf(text, sizeof text,
        "\n--- drive summary after %.3f s ---\n"
        "top speed        %7.1f rad/s  %6.0f rpm  %5.1f km/h forwards; %.1f km/h backwards\n"
        "peak currents    armature %+.1f A / %+.1f A, field %+.2f A\n"
        "battery energy   out %.2f kJ, back in %.2f kJ (%.1f Wh net)\n"
        "losses           %.2f kJ electrical; mechanical %.2f kJ; balance error %.3f %%\n",
        plant.time(), x.top_speed, x.top_speed * rpm, x.top_speed * km_h, -x.top_reverse_speed * km_h,
        x.peak_armature, x.peak_regenerating, x.peak_field, e.battery_out * 1e-3, e.battery_in * 1e-3,
        (e.battery_out - e.battery_in) / 3600.0, e.electrical_losses() * 1e-3, e.mechanical() * 1e-3,
        throughput > 0.0 ? 100.0 * std::fabs(e.imbalance()) / throughput : 0.0);
    if (!trace_path.empty() && n > 0 && n < static_cast<int>(sizeof text)) {
        std::snprintf(text + n, sizeof text - n, "trace            %s\n", trace_path.c_str());
    }
    return text;
}

}  // namespace plant
