#!/usr/bin/env python3
"""Prints what openpyxl reads from a workbook as JSON: per worksheet its name, its last row and its
cells, each with the kind openpyxl gives it ("date", "number", "text", "bool") and its value (a date as
ISO text). A workbook openpyxl refuses ends with exit 1 and the reason on stderr."""
import datetime
import json
import sys

import openpyxl


def cell_entry(value):
    if isinstance(value, datetime.datetime):
        return {"kind": "date", "value": value.isoformat()}
    if isinstance(value, bool):
        return {"kind": "bool", "value": value}
    if isinstance(value, (int, float)):
        return {"kind": "number", "value": value}
    return {"kind": "text", "value": str(value)}


def main(path):
    try:
        book = openpyxl.load_workbook(path)
    except Exception as error:  # any refusal is the finding
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        return 1
    sheets = []
    for sheet in book.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    cells[cell.coordinate] = cell_entry(cell.value)
        sheets.append({"name": sheet.title, "maxRow": sheet.max_row, "cells": cells})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
