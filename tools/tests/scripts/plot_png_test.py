"""kelvara-plot turns a recorder CSV and a trace CSV into PNG images."""
import math
import os
import struct
import subprocess
import sys
import tempfile

plot = sys.argv[1]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


with tempfile.TemporaryDirectory() as tmp:
    recorder = os.path.join(tmp, "field-step.csv")
    with open(recorder, "w") as f:
        f.write("time_ms,field_current_mA\n")
        for i in range(1000):
            f.write(f"{i},{int(10000 * (1 - math.exp(-i / 40.0)))}\n")
    out = subprocess.run([plot, recorder], capture_output=True, text=True, check=True)
    png = os.path.join(tmp, "field-step.png")
    assert out.stdout.strip() == png, out.stdout
    width, height = png_size(png)
    assert (width, height) == (1200, 600), (width, height)

    trace = os.path.join(tmp, "trace.csv")
    with open(trace, "w") as f:
        f.write("time_s,armature_current_mA,field_current_mA,duty_armature,speed_rad_s,stav\n")
        for i in range(200):
            f.write(f"{i / 100},{i * 10},{1000 + i},{i % 1600},{i / 10},{i // 50}\n")
    chosen = os.path.join(tmp, "drive.png")
    subprocess.run([plot, trace, "-o", chosen, "--title", "drive"], check=True, capture_output=True)
    width, height = png_size(chosen)
    assert height == 150 + 260 * 4 + 208, height  # four panels and the lower panel of stav's seven states

    bad = subprocess.run([plot, os.path.join(tmp, "missing.csv")], capture_output=True, text=True)
    assert bad.returncode != 0 and "cannot read" in bad.stderr
print("kelvara-plot: recorder and trace PNGs written")
