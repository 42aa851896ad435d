#!/usr/bin/env python3
"""Generates src/base/unicode_tables.cpp from the Unicode Character Database.

Usage: python3 tools/gen_unicode.py [UCD_DIR] [OUT_FILE]
  UCD_DIR   defaults to /usr/share/unicode (Debian package unicode-data)
  OUT_FILE  defaults to src/base/unicode_tables.cpp beside this script's repo

The tables are sorted, non-overlapping ranges searched by binary search
(src/base/unicode.cpp):
  - Alphabetic, Cased, Case_Ignorable (DerivedCoreProperties.txt)
  - White_Space (PropList.txt)
  - numeric = general categories Nd, Nl, No (UnicodeData.txt)
  - lowercase: the simple mappings of UnicodeData.txt as runs of equal delta
    with stride 1 or 2, plus the unconditional multi-character mappings of
    SpecialCasing.txt (U+0130). The language-dependent mappings (tr, az, lt)
    are left out; Final_Sigma is applied in code from Cased/Case_Ignorable.
"""
import os
import re
import sys


def code_points(field):
    """'0041' or '0041..005A' -> (lo, hi)."""
    if '..' in field:
        lo, hi = field.split('..')
        return int(lo, 16), int(hi, 16)
    v = int(field, 16)
    return v, v


def read_lines(path):
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                yield [p.strip() for p in line.split(';')]


def version_of(path):
    with open(path, encoding='utf-8') as f:
        first = f.readline()
    m = re.search(r'-(\d+\.\d+\.\d+)\.txt', first)
    return m.group(1) if m else 'unknown'


def property_ranges(path, name):
    ranges = []
    for fields in read_lines(path):
        if len(fields) >= 2 and fields[1] == name:
            ranges.append(code_points(fields[0]))
    return merge(ranges)


def merge(ranges):
    out = []
    for lo, hi in sorted(ranges):
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def unicode_data(path):
    """Yields (lo, hi, category, simple_lower) with First/Last pairs joined."""
    first = None
    for fields in read_lines(path):
        cp = int(fields[0], 16)
        name, cat, lower = fields[1], fields[2], fields[13]
        if name.endswith(', First>'):
            first = cp
            continue
        if name.endswith(', Last>'):
            yield first, cp, cat, None
            first = None
            continue
        yield cp, cp, cat, (int(lower, 16) if lower else None)


def lower_runs(mappings):
    """[(cp, lower)] sorted -> [(lo, hi, delta, stride)]."""
    runs = []
    for cp, low in mappings:
        delta = low - cp
        if runs:
            lo, hi, d, stride = runs[-1]
            if d == delta:
                if lo == hi and cp - hi in (1, 2):
                    runs[-1] = (lo, cp, d, cp - hi)
                    continue
                if lo != hi and cp - hi == stride:
                    runs[-1] = (lo, cp, d, stride)
                    continue
        runs.append((cp, cp, delta, 1))
    return runs


def special_lower(path, simple):
    out = []
    for fields in read_lines(path):
        # code; lower; title; upper; [condition]
        if len(fields) >= 5 and fields[4]:
            continue  # conditional: language or context dependent
        cp = int(fields[0], 16)
        lower = [int(x, 16) for x in fields[1].split()]
        if lower == [simple.get(cp, cp)]:
            continue
        out.append((cp, lower))
    return sorted(out)


def emit_ranges(out, name, ranges):
    out.append(f'constexpr Range {name}_[] = {{')
    for i in range(0, len(ranges), 4):
        row = ', '.join(f'{{0x{lo:04X}, 0x{hi:04X}}}' for lo, hi in ranges[i:i + 4])
        out.append(f'    {row},')
    out.append('};')
    out.append(f'const std::span<const Range> {name}{{{name}_}};')
    out.append('')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ucd = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode'
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.normpath(
        os.path.join(here, '..', 'src', 'base', 'unicode_tables.cpp'))

    data = list(unicode_data(os.path.join(ucd, 'UnicodeData.txt')))
    numeric = merge([(lo, hi) for lo, hi, cat, _ in data if cat in ('Nd', 'Nl', 'No')])
    simple = {lo: low for lo, _, _, low in data if low is not None and low != lo}
    runs = lower_runs(sorted(simple.items()))
    specials = special_lower(os.path.join(ucd, 'SpecialCasing.txt'), simple)
    dcp = os.path.join(ucd, 'DerivedCoreProperties.txt')
    alphabetic = property_ranges(dcp, 'Alphabetic')
    cased = property_ranges(dcp, 'Cased')
    case_ignorable = property_ranges(dcp, 'Case_Ignorable')
    white_space = property_ranges(os.path.join(ucd, 'PropList.txt'), 'White_Space')
    version = version_of(os.path.join(ucd, 'DerivedCoreProperties.txt'))

    for cp, lower in specials:
        assert len(lower) <= 3, hex(cp)
    # Binary search needs runs that never overlap (a stride-2 run must not
    # enclose a code point of another run).
    for a, b in zip(runs, runs[1:]):
        assert a[1] < b[0], (hex(a[0]), hex(b[0]))

    out = [
        f'// Generated by tools/gen_unicode.py from the Unicode Character Database {version}',
        '// (Debian package unicode-data, /usr/share/unicode). Do not edit by hand;',
        '// regenerate with:  python3 tools/gen_unicode.py /usr/share/unicode src/base/unicode_tables.cpp',
        '#include "base/unicode_tables.h"',
        '',
        'namespace tallowmere::unicode_tables {',
        '',
        f'const std::string_view kVersion = "{version}";',
        '',
    ]
    emit_ranges(out, 'kAlphabetic', alphabetic)
    emit_ranges(out, 'kNumeric', numeric)
    emit_ranges(out, 'kWhiteSpace', white_space)
    emit_ranges(out, 'kCased', cased)
    emit_ranges(out, 'kCaseIgnorable', case_ignorable)

    out.append('constexpr LowerRun kLowerRuns_[] = {')
    for lo, hi, delta, stride in runs:
        out.append(f'    {{0x{lo:04X}, 0x{hi:04X}, {delta}, {stride}}},')
    out.append('};')
    out.append('const std::span<const LowerRun> kLowerRuns{kLowerRuns_};')
    out.append('')
    out.append('constexpr LowerSpecial kLowerSpecials_[] = {')
    for cp, lower in specials:
        to = ', '.join(f'0x{c:04X}' for c in lower)
        out.append(f'    {{0x{cp:04X}, {len(lower)}, {{{to}}}}},')
    out.append('};')
    out.append('const std::span<const LowerSpecial> kLowerSpecials{kLowerSpecials_};')
    out.append('')
    out.append('}  // namespace tallowmere::unicode_tables')

    with open(target, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(out) + '\n')
    print(f'{target}: Unicode {version}, {len(alphabetic)} alphabetic, {len(numeric)} numeric, '
          f'{len(white_space)} white-space, {len(cased)} cased, {len(case_ignorable)} case-ignorable ranges, '
          f'{len(runs)} lowercase runs, {len(specials)} special mappings')


if __name__ == '__main__':
    main()
