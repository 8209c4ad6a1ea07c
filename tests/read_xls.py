#!/usr/bin/env python3
"""Prints an .xls workbook as read by xlrd, as JSON on stdout, so the tests
check the workbook writer against a reader that is not ours.

usage: read_xls.py FILE

For every sheet: its name, its rows of cell values (a text stays a string,
anything else keeps xlrd's type), the style of every non-empty cell ("b" for
a bold font, then xlrd's horizontal alignment code) and the column widths
in 1/256 of a character. "warnings" holds whatever xlrd complained about.
"""
import io
import json
import sys

import xlrd


def main():
    log = io.StringIO()
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log)
    sheets = []
    for sheet in book.sheets():
        rows, styles = [], []
        for r in range(sheet.nrows):
            rows.append(sheet.row_values(r))
            line = []
            for c in range(sheet.row_len(r)):
                if sheet.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
                    line.append("")
                    continue
                xf = book.xf_list[sheet.cell_xf_index(r, c)]
                bold = book.font_list[xf.font_index].bold
                line.append(("b" if bold else "") + str(xf.alignment.hor_align))
            styles.append(line)
        widths = {str(c): info.width for c, info in sheet.colinfo_map.items()}
        sheets.append({"name": sheet.name, "rows": rows, "styles": styles, "widths": widths})
    out = {"sheets": sheets, "warnings": log.getvalue()}
    sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode("utf-8"))


if __name__ == "__main__":
    main()
