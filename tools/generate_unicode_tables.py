#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the Unicode tables of unicode/ from the Unicode Character Database and the DUCET.

    generate_unicode_tables.py [--unicode-data FILE] [--allkeys FILE] [--output-dir FOLDER]

The defaults are Debian's unicode-data files and the folder unicode/ of the checked-in
tables: property_tables.cpp, decomposition_tables.cpp, and of the collation
collation_element_tables.cpp, collation_expansion_tables.cpp, collation_contraction_tables.cpp
and collation_implicit_tables.cpp.
Standard library only. The layout of every table is described in unicode/unicode_tables.h,
which the generated files include: the shifts and value encodings below must agree with it
(the generated files check the shifts with static_asserts).
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF
CODE_POINTS = MAX_CODE_POINT + 1

# Shifts of the three-stage lookups: value = data[(mid[(top[cp >> (A + B)] << B) +
# ((cp >> A) & (2^B - 1))] << A) + (cp & (2^A - 1))]. Chosen for the smallest tables.
PROPERTY_SHIFTS = (3, 5)
DECOMPOSITION_SHIFTS = (4, 6)
ELEMENT_SHIFTS = (4, 5)
# The element references below this code point are also in one flat array (Latin, the
# combining diacritics, Greek, Cyrillic): one load for the common letters.
ELEMENT_DIRECT_COUNT = 0x500

GENERAL_CATEGORIES = [
    'Lu', 'Ll', 'Lt', 'Lm', 'Lo', 'Mn', 'Mc', 'Me', 'Nd', 'Nl', 'No',
    'Pc', 'Pd', 'Ps', 'Pe', 'Pi', 'Pf', 'Po', 'Sm', 'Sc', 'Sk', 'So',
    'Zs', 'Zl', 'Zp', 'Cc', 'Cf', 'Cs', 'Co', 'Cn',
]

# Element references (one 32-bit word; unicode_tables.h):
#   0                        the code point is not in the DUCET: implicit weights
#   bit 31 set               one element packed: primary bits 0-15, secondary bits 16-24,
#                            tertiary bits 25-29, variable bit 30
#   bits 31-30 = 01          expansion: offset into the element pool bits 0-19, count bits 20-27
#   bits 31-29 = 001         contraction start: index of its node bits 0-19
ELEMENT_INLINE = 1 << 31
ELEMENT_EXPANSION = 1 << 30
ELEMENT_CONTRACTION = 1 << 29

HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3


def fail(message):
    sys.exit('generate_unicode_tables.py: ' + message)


def read_unicode_data(path):
    """Per code point: general category index, combining class, canonical decomposition;
    and the ranges of unified ideographs (core Han, others)."""
    category = bytearray([GENERAL_CATEGORIES.index('Cn')]) * CODE_POINTS
    combining = bytearray(CODE_POINTS)
    decomposition = {}
    names = {}
    core_han = []
    other_han = []
    range_first = None
    with open(path, encoding='utf-8') as data:
        for line in data:
            fields = line.rstrip('\n').split(';')
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            name, gc, ccc, decomp = fields[1], fields[2], int(fields[3]), fields[5]
            gc_index = GENERAL_CATEGORIES.index(gc)
            if name.endswith(', First>'):
                range_first = cp
                continue
            if name.endswith(', Last>'):
                if range_first is None:
                    fail('range end without start at %04X' % cp)
                for code in range(range_first, cp + 1):
                    category[code] = gc_index
                    combining[code] = ccc
                if name.startswith('<CJK Ideograph Extension'):
                    other_han.append((range_first, cp))
                elif name.startswith('<CJK Ideograph'):
                    core_han.append((range_first, cp))
                range_first = None
                continue
            category[cp] = gc_index
            combining[cp] = ccc
            names[cp] = name
            if decomp and not decomp.startswith('<'):
                decomposition[cp] = [int(field, 16) for field in decomp.split()]
    # The compatibility ideographs without a decomposition are unified ideographs of the
    # CJK Compatibility Ideographs block (FA0E, FA0F, FA11, ...): core Han.
    for cp, name in sorted(names.items()):
        if name.startswith('CJK COMPATIBILITY IDEOGRAPH-') and cp not in decomposition \
                and 0xF900 <= cp <= 0xFAFF:
            if core_han and core_han[-1][1] + 1 == cp and core_han[-1][0] >= 0xF900:
                core_han[-1] = (core_han[-1][0], cp)
            else:
                core_han.append((cp, cp))
    core_han.sort()
    return category, combining, decomposition, core_han, other_han


def full_decomposition(cp, decomposition):
    mapping = decomposition.get(cp)
    if mapping is None:
        return [cp]
    result = []
    for code in mapping:
        result.extend(full_decomposition(code, decomposition))
    return result


ELEMENT_RE = re.compile(r'\[([.*])([0-9A-F]{4})\.([0-9A-F]{4})\.([0-9A-F]{4})\]')


def read_allkeys(path):
    """The DUCET's entries (tuple of code points -> list of (primary, secondary, tertiary,
    variable)) and its @implicitweights ranges."""
    entries = {}
    implicit = []
    version = None
    with open(path, encoding='utf-8') as data:
        for line in data:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('@version'):
                version = line.split()[1]
                continue
            if line.startswith('@implicitweights'):
                match = re.match(r'@implicitweights\s+([0-9A-F]+)\.\.([0-9A-F]+);\s*([0-9A-F]+)',
                                 line)
                if not match:
                    fail('unreadable line: ' + line)
                implicit.append((int(match.group(1), 16), int(match.group(2), 16),
                                 int(match.group(3), 16)))
                continue
            if line.startswith('@'):
                continue
            keys, weights = line.split(';', 1)
            code_points = tuple(int(field, 16) for field in keys.split())
            elements = [(int(p, 16), int(s, 16), int(t, 16), v == '*')
                        for v, p, s, t in ELEMENT_RE.findall(weights)]
            if not elements:
                fail('entry without elements: ' + line)
            if code_points in entries:
                fail('duplicate entry: ' + line)
            entries[code_points] = elements
    return version, entries, implicit


def pack_element(element):
    primary, secondary, tertiary, variable = element
    if primary > 0xFFFF or secondary > 0x1FF or tertiary > 0x1F:
        fail('element out of the packed range: %r' % (element,))
    return ELEMENT_INLINE | primary | secondary << 16 | tertiary << 25 | int(variable) << 30


class ElementPool:
    """Expansions, shared where the same element sequence occurs twice."""

    def __init__(self):
        self.words = []
        self.offsets = {}

    def reference(self, elements):
        if len(elements) == 1:
            return pack_element(elements[0])
        packed = tuple(pack_element(element) for element in elements)
        offset = self.offsets.get(packed)
        if offset is None:
            offset = len(self.words)
            self.offsets[packed] = offset
            self.words.extend(packed)
        if offset >= 1 << 20 or len(packed) >= 1 << 8:
            fail('expansion out of the reference range')
        return ELEMENT_EXPANSION | offset | len(packed) << 20


def build_contractions(entries, pool):
    """Trie of the multi-code-point entries. Nodes are laid out so that each node's children
    are consecutive and sorted by code point; node 0 is unused (index 0 means none).
    Returns the nodes as (code point, element reference, first child, child count) and the
    root node index of each starting code point."""
    trie = {}
    for key, elements in entries.items():
        if len(key) < 2:
            continue
        node = trie.setdefault(key[0], {})
        for cp in key[1:]:
            node = node.setdefault('children', {}).setdefault(cp, {})
        node['elements'] = elements
    for start, node in trie.items():
        if (start,) in entries:
            node['elements'] = entries[(start,)]

    nodes = [(0, 0, 0, 0)]
    roots = {}

    def place(cp, node, index):
        children = sorted(node.get('children', {}).items())
        first = len(nodes) if children else 0
        for _ in children:
            nodes.append(None)
        for position, (child_cp, child) in enumerate(children):
            place(child_cp, child, first + position)
        reference = pool.reference(node['elements']) if 'elements' in node else 0
        nodes[index] = (cp, reference, first, len(children))

    for start in sorted(trie):
        index = len(nodes)
        nodes.append(None)
        roots[start] = index
        place(start, trie[start], index)
    if len(nodes) >= 1 << 16:
        fail('too many contraction nodes')
    return nodes, roots


def three_stage(values, shifts):
    """Splits a per-code-point list into top, middle and data arrays with shared blocks."""
    low, mid = shifts
    data = []
    data_blocks = {}
    middle_entries = []
    for start in range(0, CODE_POINTS, 1 << low):
        block = tuple(values[start:start + (1 << low)])
        if len(block) < 1 << low:
            block = block + (0,) * ((1 << low) - len(block))
        index = data_blocks.get(block)
        if index is None:
            index = len(data_blocks)
            data_blocks[block] = index
            data.extend(block)
        middle_entries.append(index)
    middle = []
    middle_blocks = {}
    top = []
    for start in range(0, len(middle_entries), 1 << mid):
        block = tuple(middle_entries[start:start + (1 << mid)])
        if len(block) < 1 << mid:
            block = block + (0,) * ((1 << mid) - len(block))
        index = middle_blocks.get(block)
        if index is None:
            index = len(middle_blocks)
            middle_blocks[block] = index
            middle.extend(block)
        top.append(index)
    return top, middle, data


def c_type(values):
    largest = max(values) if values else 0
    if largest <= 0xFF:
        return 'std::uint8_t', 1
    if largest <= 0xFFFF:
        return 'std::uint16_t', 2
    return 'std::uint32_t', 4


def lookup(tables, shifts, cp):
    top, middle, data = tables
    low, mid = shifts
    block = middle[(top[cp >> (low + mid)] << mid) + ((cp >> low) & ((1 << mid) - 1))]
    return data[(block << low) + (cp & ((1 << low) - 1))]


class Writer:
    def __init__(self):
        self.chunks = []
        self.sizes = []

    def array(self, name, ctype, width, values, per_line, description, hex_digits=None):
        size = len(values) * width
        self.sizes.append((name, size, description))
        self.chunks.append('// %s: %d bytes.\n' % (description, size))
        self.chunks.append('const %s %s[%d] = {\n' % (ctype, name, len(values)))
        digits = hex_digits or width * 2
        for start in range(0, len(values), per_line):
            chunk = values[start:start + per_line]
            self.chunks.append('    ' + ','.join('0x%0*X' % (digits, value) for value in chunk)
                              + ',\n')
        self.chunks.append('};\n\n')

    def fixed_array(self, name, ctype, width, values, description):
        """An array whose type the header fixes (the stages' index arrays)."""
        self.array(name, ctype, width, values, 16 if width <= 2 else 8, description)


def stage_type(values, name, expected):
    ctype, width = c_type(values)
    widths = {'std::uint8_t': 1, 'std::uint16_t': 2, 'std::uint32_t': 4}
    if widths[ctype] > widths[expected]:
        fail('%s needs %s, the header declares %s' % (name, ctype, expected))
    return expected, widths[expected]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--unicode-data', default='/usr/share/unicode/UnicodeData.txt')
    parser.add_argument('--allkeys', default='/usr/share/unicode/allkeys.txt')
    parser.add_argument('--output-dir', default=os.path.join(root, 'unicode'),
                        help='the folder of the three files written')
    args = parser.parse_args()

    category, combining, decomposition, core_han, other_han = read_unicode_data(args.unicode_data)
    version, entries, implicit = read_allkeys(args.allkeys)

    # Properties: general category in the high byte, canonical combining class in the low one.
    properties = [category[cp] << 8 | combining[cp] for cp in range(CODE_POINTS)]

    # Full canonical decompositions, each a run of the pool: reference = offset << 3 | length.
    decomposition_pool = []
    decomposition_offsets = {}
    decomposition_values = [0] * CODE_POINTS
    for cp in sorted(decomposition):
        full = tuple(full_decomposition(cp, decomposition))
        if len(full) > 7:
            fail('decomposition of %04X longer than 7' % cp)
        offset = decomposition_offsets.get(full)
        if offset is None:
            offset = len(decomposition_pool)
            decomposition_offsets[full] = offset
            decomposition_pool.extend(full)
        if offset >= 1 << 13:
            fail('decomposition pool too large for 16-bit references')
        decomposition_values[cp] = offset << 3 | len(full)

    pool = ElementPool()
    nodes, roots = build_contractions(entries, pool)
    element_values = [0] * CODE_POINTS
    for key, elements in sorted(entries.items()):
        if len(key) == 1 and key[0] not in roots:
            element_values[key[0]] = pool.reference(elements)
    for start, index in roots.items():
        element_values[start] = ELEMENT_CONTRACTION | index

    for low, high, _ in implicit:
        if any((cp,) in entries for cp in range(low, high + 1)):
            fail('a code point of an implicit range has an entry')

    property_tables = three_stage(properties, PROPERTY_SHIFTS)
    decomposition_tables = three_stage(decomposition_values, DECOMPOSITION_SHIFTS)
    element_tables = three_stage(element_values, ELEMENT_SHIFTS)
    for cp in range(CODE_POINTS):
        if lookup(property_tables, PROPERTY_SHIFTS, cp) != properties[cp] or \
                lookup(decomposition_tables, DECOMPOSITION_SHIFTS, cp) != \
                decomposition_values[cp] or \
                lookup(element_tables, ELEMENT_SHIFTS, cp) != element_values[cp]:
            fail('three-stage lookup differs at %04X' % cp)

    # One file a table: the character properties, the canonical decompositions, and of the
    # collation the elements of single characters, the expansions they refer to, the
    # contractions and the implicit weights.
    properties_out, decompositions_out = Writer(), Writer()
    elements_out, expansions_out, contractions_out, implicit_out = (
        Writer(), Writer(), Writer(), Writer())
    names = [
        ('property', property_tables, PROPERTY_SHIFTS, 'std::uint16_t',
         'general category << 8 | canonical combining class', properties_out),
        ('decomposition', decomposition_tables, DECOMPOSITION_SHIFTS, 'std::uint16_t',
         'decomposition pool offset << 3 | length, 0 for none', decompositions_out),
        ('element', element_tables, ELEMENT_SHIFTS, 'std::uint32_t',
         'element reference', elements_out),
    ]
    for name, (top, middle, data), _, data_type, meaning, out in names:
        out.fixed_array(name + 'Top', *stage_type(top, name + 'Top', 'std::uint8_t'), top,
                        name.capitalize() + ' lookup, top stage')
        out.fixed_array(name + 'Middle', *stage_type(middle, name + 'Middle', 'std::uint16_t'),
                        middle, name.capitalize() + ' lookup, middle stage')
        out.fixed_array(name + 'Data', *stage_type(data, name + 'Data', data_type), data,
                        name.capitalize() + ' lookup, data stage (' + meaning + ')')
    decompositions_out.array('decompositionPool', 'char32_t', 4, decomposition_pool, 8,
                             'Full canonical decompositions', hex_digits=5)
    out = elements_out
    out.array('elementDirect', 'std::uint32_t', 4, element_values[:ELEMENT_DIRECT_COUNT], 8,
              'Element references of U+0000 to U+%04X' % (ELEMENT_DIRECT_COUNT - 1))
    expansions_out.array('elementPool', 'std::uint32_t', 4, pool.words, 8,
                         'Expansions: packed elements')
    out = contractions_out
    node_lines = []
    for cp, reference, first, count in nodes:
        node_lines.append('    {0x%05X, 0x%08X, %d, %d},\n' % (cp, reference, first, count))
    node_size = len(nodes) * 12
    out.sizes.append(('contractionNodes', node_size, 'Contraction nodes'))
    out.chunks.append('// Contraction nodes (code point, element reference, first child, child '
                     'count): %d bytes.\n' % node_size)
    out.chunks.append('const ContractionNode contractionNodes[%d] = {\n' % len(nodes))
    out.chunks.extend(node_lines)
    out.chunks.append('};\n\n')

    origins = {}
    for low, _, base in implicit:
        origins[base] = min(origins.get(base, low), low)
    all_ranges = [(low, high, origins[base], base, False) for low, high, base in implicit]
    all_ranges += [(low, high, 0, 0xFB40, True) for low, high in core_han]
    all_ranges += [(low, high, 0, 0xFB80, True) for low, high in other_han]
    all_ranges.sort()
    for (_, high, _, _, _), (low, _, _, _, _) in zip(all_ranges, all_ranges[1:]):
        if high >= low:
            fail('implicit ranges overlap')
    out = implicit_out
    range_size = len(all_ranges) * 16
    out.sizes.append(('implicitRanges', range_size, 'Implicit weight ranges'))
    out.chunks.append('// Implicit weight ranges (first, last, origin, base, Han): %d bytes.\n'
                     % range_size)
    out.chunks.append('const ImplicitRange implicitRanges[%d] = {\n' % len(all_ranges))
    for low, high, origin, base, han in all_ranges:
        out.chunks.append('    {0x%05X, 0x%05X, 0x%05X, 0x%04X, %s},\n'
                         % (low, high, origin, base, 'true' if han else 'false'))
    out.chunks.append('};\n')
    out.chunks.append('const std::size_t implicitRangeCount = %d;\n\n' % len(all_ranges))

    def shift_asserts(name, shifts):
        constant = 'k' + name.capitalize()
        return ['static_assert(%sLowShift == %d && %sMiddleShift == %d);\n'
                % (constant, shifts[0], constant, shifts[1])]

    files = [
        ('property_tables.cpp', 'the character properties', properties_out,
         shift_asserts('property', PROPERTY_SHIFTS)),
        ('decomposition_tables.cpp', 'the canonical decompositions', decompositions_out,
         shift_asserts('decomposition', DECOMPOSITION_SHIFTS) +
         ['static_assert(kMaxDecompositionLength >= %d);\n'
          % max(len(full_decomposition(cp, decomposition)) for cp in decomposition)]),
        ('collation_element_tables.cpp', 'the collation elements of single characters (DUCET %s)'
         % version, elements_out,
         shift_asserts('element', ELEMENT_SHIFTS) +
         ['static_assert(kElementDirectCount == 0x%X);\n' % ELEMENT_DIRECT_COUNT]),
        ('collation_expansion_tables.cpp', 'the expansions into several collation elements (DUCET %s)'
         % version, expansions_out, []),
        ('collation_contraction_tables.cpp', 'the contractions of the collation (DUCET %s)' % version,
         contractions_out,
         ['static_assert(kMaxContractionLength >= %d);\n' % max(len(key) for key in entries)]),
        ('collation_implicit_tables.cpp', 'the implicit collation weights (DUCET %s)' % version,
         implicit_out, []),
    ]
    total = 0
    for file_name, what, out, asserts in files:
        size = sum(size for _, size, _ in out.sizes)
        total += size
        header = [
            '// SPDX-License-Identifier: MIT\n',
            '// The Unicode tables of %s: generated by tools/generate_unicode_tables.py from\n'
            % what,
            '// UnicodeData.txt and allkeys.txt (DUCET %s); do not edit.\n' % version,
            '// clang-format off\n',
            '// Data: %d bytes in all.\n' % size,
        ]
        for name, array_size, _ in out.sizes:
            header.append('//   %-22s %7d bytes\n' % (name, array_size))
        header.append('#include "unicode/unicode_tables.h"\n\n')
        header.append('namespace zumedo::unicode::tables {\n\n')
        if asserts:
            header.extend(asserts)
            header.append('\n')
        text = ''.join(header) + ''.join(out.chunks) + '}  // namespace zumedo::unicode::tables\n'
        with open(os.path.join(args.output_dir, file_name), 'w', encoding='utf-8') as output:
            output.write(text)
        for name, array_size, _ in out.sizes:
            print('%-22s %7d bytes' % (name, array_size))
    print('%-22s %7d bytes' % ('total', total))


if __name__ == '__main__':
    main()
