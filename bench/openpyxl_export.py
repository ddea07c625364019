#!/usr/bin/env python3
"""Writes the cells and formats of an exported workbook with openpyxl, for comparison with HeatPilot's
own writer. Reads the workbook's content as JSON (written by export_bench), writes it to an .xlsx file
and prints the seconds spent making and saving the workbook (reading the JSON is not counted)."""
import datetime
import json
import sys
import time

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font
from openpyxl.utils import get_column_letter

ALIGN = {1: None, 2: "left", 3: "center", 4: "right"}


def main(source, target):
    with open(source, encoding="utf-8") as f:
        sheets = json.load(f)
    start = time.perf_counter()
    book = Workbook()
    book.remove(book.active)
    bold = Font(bold=True)
    alignments = {}
    for source in sheets:
        sheet = book.create_sheet(source["name"])
        for column, width in source["widths"].items():
            sheet.column_dimensions[get_column_letter(int(column))].width = width
        for row, column, kind, value, is_bold, number_format, align in source["cells"]:
            cell = sheet.cell(row=row, column=column)
            if kind == "date":
                cell.value = datetime.datetime.fromisoformat(value)
            elif kind != "empty":
                cell.value = value
            if is_bold:
                cell.font = bold
            if number_format:
                cell.number_format = number_format
            if ALIGN.get(align):
                cell.alignment = alignments.setdefault(align, Alignment(horizontal=ALIGN[align]))
    book.active = 0
    book.save(target)
    print(time.perf_counter() - start)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
