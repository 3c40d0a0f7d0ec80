#!/usr/bin/python3
"""Writes an SVD description (CMSIS System View Description, the XML that GDB front
ends such as Cortex-Debug read to show peripheral registers by name) of the
peripherals our platform layer knows, from its own register map:

    peripheral_svd.py platform/include/stm32f10x.h OUT.svd

Peripherals: each `#define NAME ((TYPE*)BASE)` of the device branch, at the base
its `*_BASE` definitions give; registers: the members of TYPE in order, with their
widths (reg16_t, reg32_t, arrays and the CAN mailbox structs unrolled), reserved
gaps left out; fields: the header's bit masks `PERIPHERAL_REGISTER_FIELD`, one
contiguous run of bits each. Only what the header describes is in it: it is the
register map the firmware is written against, not the whole chip.
"""
import re
import sys
import xml.etree.ElementTree as ET

SIZES = {"reg32_t": 4, "reg16_t": 2, "uint32_t": 4, "uint16_t": 2}


def parse(header):
    text = re.sub(r"//[^\n]*", "", open(header).read())
    structs = {}
    for body, name in re.findall(r"typedef struct \{(.*?)\}\s*(\w+);", text, re.S):
        members = []
        for kind, member, count in re.findall(r"(\w+)\s+(\w+)(?:\[(\d+)\])?;", body):
            members.append((kind, member, int(count) if count else None))
        structs[name] = members
    bases = {}
    for name, expression in re.findall(r"#define (\w+_BASE) (.+)", text):
        expression = re.sub(r"\(\(uint32_t\)(0x[0-9A-Fa-f]+)\)", r"\1", expression.strip())
        bases[name] = expression
    peripherals = re.findall(r"#define (\w+) \(\((\w+_TypeDef)\*\)(\w+)\)", text)
    masks = re.findall(r"#define (\w+) \(\(uint(?:16|32)_t\)(0x[0-9A-Fa-f]+)\)", text)
    return structs, bases, peripherals, masks


def value(name, bases):
    expression = bases[name]
    for other in sorted(bases, key=len, reverse=True):
        if other != name and other in expression:
            expression = expression.replace(other, str(value(other, bases)))
    return int(eval(expression, {"__builtins__": {}}))


def registers(structs, type_name, prefix="", offset=0):
    """(name, offset, bytes) of each register of a struct, nested structs unrolled."""
    out = []
    for kind, member, count in structs[type_name]:
        if kind in structs:  # a mailbox or filter bank: its registers per element
            size = sum(SIZES.get(k, 0) * (c or 1) for k, _, c in structs[kind])
            for i in range(count or 1):
                out += registers(structs, kind, f"{prefix}{member}{i}_", offset)
                offset += size
            continue
        width = SIZES[kind]
        for i in range(count or 1):
            if not member.startswith("RESERVED"):
                out.append((f"{prefix}{member}{i if count else ''}", offset, width))
            offset += width
    return out


def main(header, output):
    structs, bases, peripherals, masks = parse(header)
    device = ET.Element("device", {"schemaVersion": "1.1"})
    ET.SubElement(device, "name").text = "STM32F103_kelvara"
    ET.SubElement(device, "description").text = ("STM32F103 medium density: the peripherals and registers of "
                                                 "kelvara's platform layer (platform/include/stm32f10x.h)")
    for tag, text in (("addressUnitBits", "8"), ("width", "32"), ("size", "32"), ("access", "read-write")):
        ET.SubElement(device, tag).text = text
    group = ET.SubElement(device, "peripherals")
    for name, type_name, base in peripherals:
        family = type_name[: -len("_TypeDef")]
        peripheral = ET.SubElement(group, "peripheral")
        ET.SubElement(peripheral, "name").text = name
        ET.SubElement(peripheral, "baseAddress").text = f"0x{value(base, bases):08X}"
        listing = registers(structs, type_name)
        block = ET.SubElement(peripheral, "addressBlock")
        ET.SubElement(block, "offset").text = "0x0"
        ET.SubElement(block, "size").text = f"0x{max(o + w for _, o, w in listing):X}"
        ET.SubElement(block, "usage").text = "registers"
        regs = ET.SubElement(peripheral, "registers")
        for register, offset, width in listing:
            element = ET.SubElement(regs, "register")
            ET.SubElement(element, "name").text = register
            ET.SubElement(element, "addressOffset").text = f"0x{offset:X}"
            ET.SubElement(element, "size").text = str(8 * width)
            fields = []
            for mask_name, mask in masks:
                if not mask_name.startswith(f"{family}_{register}_"):
                    continue
                bits = int(mask, 16)
                if bits == 0:
                    continue  # a field value of 0, not a field
                low = (bits & -bits).bit_length() - 1
                span = bits >> low
                if span & (span + 1):
                    continue  # a value within a field, not one run of bits of its own
                fields.append((mask_name[len(family) + len(register) + 2:], low, span.bit_length()))
            # A name for a value inside a wider field (RCC_CFGR_SW_HSE in SW) is no field.
            fields = [f for f in fields if not any(o != f and o[1] <= f[1] and f[1] + f[2] <= o[1] + o[2]
                                                   and o[2] > f[2] for o in fields)]
            if fields:
                container = ET.SubElement(element, "fields")
                for field, low, length in fields:
                    f = ET.SubElement(container, "field")
                    ET.SubElement(f, "name").text = field
                    ET.SubElement(f, "bitOffset").text = str(low)
                    ET.SubElement(f, "bitWidth").text = str(length)
    ET.indent(device)
    ET.ElementTree(device).write(output, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
