"""Current-sensor errors are seen by the controller through its ADC and not by
the judge: with the field sensor reading 10 % high the firmware regulates the
measured field current to its reference, so the real one is a tenth lower and
the measurement 1.1 times the real current; an armature sensor offset present
from power-up is measured by the controller's zero calibration in its one-second
wait and taken out: no reading while no current flows, and none between measured
and real current while the armature is regulated. Usage: sensor_errors_test.py VB ELF SCENARIO"""
import os
import sys
import tempfile

from traced_drive import mean, traced_drive

vb, elf, scenario = sys.argv[1:4]


def trace(tmp, name, params):
    return traced_drive(vb, elf, scenario, os.path.join(tmp, name), 2.3, params)[1]


with tempfile.TemporaryDirectory() as tmp:
    plain = trace(tmp, "plain.csv", [])
    errors = trace(tmp, "errors.csv", ["field_sensor_gain_error=0.1", "armature_sensor_offset=3.0"])
    # Field built up (lever D at 1.4 s), the armature still off (its step is at 1.82 s).
    field_real = mean(errors, "field_A", 1.7, 1.8)
    field_measured = mean(errors, "field_measured_A", 1.7, 1.8)
    assert abs(field_measured / field_real - 1.1) < 0.005, (field_measured, field_real)
    assert abs(field_real - mean(plain, "field_A", 1.7, 1.8) / 1.1) < 0.05, field_real
    assert mean(errors, "armature_A", 1.7, 1.8) == 0.0
    # The measurement is the controller's, with its calibrated zero: no offset left.
    assert abs(mean(errors, "armature_measured_A", 1.7, 1.8)) < 0.1, mean(errors, "armature_measured_A", 1.7, 1.8)
    # Regulated at +100 A: the real current is the reference, the offset calibrated
    # out (beyond the sampling's own bias: the converter samples the ripple at one phase,
    # and the calibrated zero is a whole count, 193 mA: up to half a count is left, and
    # the ripple's bias moves with the operating point it gives).
    def bias(rows):
        return mean(rows, "armature_measured_A", 2.1, 2.3) - mean(rows, "armature_A", 2.1, 2.3)
    assert abs(bias(errors) - bias(plain)) < 0.25, (bias(errors), bias(plain))
    real = mean(errors, "armature_A", 2.1, 2.3)
    # Within some sensor steps (193 mA each) of the plain run, against the offset of 3 A.
    assert abs(real - mean(plain, "armature_A", 2.1, 2.3)) < 1.0, (real, mean(plain, "armature_A", 2.1, 2.3))
print("sensor errors: 1 passed, 0 failed")
