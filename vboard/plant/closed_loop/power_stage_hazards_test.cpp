// The firmware image on the drive model where a power stage or the motor would
// be damaged: the field step recorder on a rolling vehicle, and regulator steps
// repeated within one PWM period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drive_fixture.hpp"
#include "interrupt_chain_probe.hpp"

namespace plant::closed_loop {
namespace {

constexpr int command_field_recorder = 11;  // data byte a: step of a*1600/255 counts

// A vehicle rolling at `initial_speed` from power-up.
class VehicleAtSpeed : public DriveBench {
protected:
    PlantParameters parameters() const override {
        PlantParameters p;
        p.initial_speed = initial_speed;
        return p;
    }

    // Largest armature current magnitude of the model, sampled every 20 us from now on.
    void watch_armature_peak() {
        board().every(vb::cycles_from_seconds(20e-6), [this](vb::Cycle) {
            armature_peak_ = std::max(armature_peak_, std::fabs(plant().armature_current()));
        });
    }

    double initial_speed = 375.0;  // rad/s at the motor shaft, 27 km/h: above base speed
    double armature_peak_ = 0.0;
};

// Motoring, then reference 0: at this speed the regulator holds a large duty
// against the back-EMF. The recorder switches the field off; the duty left on the
// chopper would then drive hundreds of amperes through the armature.
TEST_F(VehicleAtSpeed, FieldRecorderHoldsTheArmatureChopperOff) {
    drive_forward(20.0);
    run_for(0.4);
    set_reference(0.0);
    run_for(0.2);
    ASSERT_GT(read("kotva_H"), 600) << "the regulator holds a large duty";

    watch_armature_peak();
    console_pair(64, command_field_recorder);
    ASSERT_NE(console().find("Zahajen zaznam proudu buzeni"), std::string::npos) << console();
    // Settling wait, field decay, step and sampling: 5 s; the printout keeps the state.
    run_for(5.0);
    EXPECT_NE(console().find("Zaznamenavam data"), std::string::npos);
    EXPECT_LT(armature_peak_, 3.0);
    EXPECT_GT(plant().speed(), 0.8 * initial_speed) << "still rolling";
}

// Each phase's measurement and regulator step runs once per PWM period, also while
// CAN frames arrive back to back and the console answers with long texts. A step
// run twice on the same data doubles the integral action.
TEST_F(DriveBench, EachRegulatorStepsExactlyOncePerPeriod) {
    InterruptChainProbe probe(board());
    drive_forward(40.0);
    probe.start();
    run_for(0.1);

    vb::CanFrame frame;
    frame.id = 0x300;  // matches no frame the controller decodes
    frame.dlc = 8;
    board().every(vb::cycles_from_seconds(100e-6), [this, &frame](vb::Cycle) { board().can_inject(frame); });
    for (int pair = 0; pair < 3; ++pair) console_pair(0, 99);  // an unknown command prints the help text
    ASSERT_NE(console().find("Draku"), std::string::npos) << console();
    run_for(0.05);

    const auto& periods = probe.steps_per_period();
    std::printf("worst phase from its turning point to the end of its ADC handler: field %llu, armature %llu of %llu cycles\n",
                static_cast<unsigned long long>(probe.worst_phase(InterruptChainProbe::kField)), static_cast<unsigned long long>(probe.worst_phase(InterruptChainProbe::kArmature)),
                static_cast<unsigned long long>(InterruptChainProbe::kHalfPeriod));
    ASSERT_EQ(periods.size(), 1u) << probe.describe_periods();
    EXPECT_EQ(periods.begin()->first, (std::pair<int, int>{1, 1}));
    EXPECT_GT(periods.begin()->second, 5000);
}

}  // namespace
}  // namespace plant::closed_loop
