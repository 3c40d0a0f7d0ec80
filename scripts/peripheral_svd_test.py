"""The SVD description of our peripherals: well-formed, each register the firmware
and the debugger tests name at its bus address, fields as runs of bits, values
within a field not listed as fields of their own."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "kelvara.svd")
    subprocess.run([sys.executable, os.path.join(root, "scripts", "peripheral_svd.py"),
                    os.path.join(root, "platform", "include", "stm32f10x.h"), out], check=True)
    device = ET.parse(out).getroot()

addresses, fields = {}, {}
for peripheral in device.iter("peripheral"):
    base = int(peripheral.findtext("baseAddress"), 16)
    for register in peripheral.find("registers"):
        name = f"{peripheral.findtext('name')}.{register.findtext('name')}"
        addresses[name] = (base + int(register.findtext("addressOffset"), 16), int(register.findtext("size")))
        fields[name] = {f.findtext("name"): (int(f.findtext("bitOffset")), int(f.findtext("bitWidth")))
                        for f in register.findall("fields/field")}

expected = {"RCC.CFGR": (0x40021004, 32), "TIM1.ARR": (0x40012C2C, 16), "TIM1.CCR1": (0x40012C34, 16),
            "TIM1.BDTR": (0x40012C44, 16), "TIM3.CCR4": (0x40000440, 16), "GPIOA.IDR": (0x40010808, 32),
            "ADC2.DR": (0x4001284C, 32), "USART1.BRR": (0x40013808, 16), "CAN1.BTR": (0x4000641C, 32),
            "CAN1.sTxMailBox2_TDHR": (0x400065AC, 32), "CAN1.sFilterRegister13_FR2": (0x400066AC, 32),
            "DBGMCU.CR": (0xE0042004, 32), "FLASH.ACR": (0x40022000, 32)}
failures = [f"{name}: {addresses.get(name)} instead of {want}" for name, want in expected.items()
            if addresses.get(name) != want]
if fields["TIM1.BDTR"].get("MOE") != (15, 1) or fields["TIM1.BDTR"].get("DTG") != (0, 8):
    failures.append(f"TIM1.BDTR fields {fields['TIM1.BDTR']}")
if "SW" not in fields["RCC.CFGR"] or "SW_HSE" in fields["RCC.CFGR"]:
    failures.append(f"RCC.CFGR fields {sorted(fields['RCC.CFGR'])}")
if failures:
    sys.exit("FAIL:\n  " + "\n  ".join(failures))
print(f"svd: {len(addresses)} registers of {len(set(n.split('.')[0] for n in addresses))} peripherals")
