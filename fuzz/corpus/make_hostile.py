#!/usr/bin/python3
"""Writes the hand-made hostile workbooks of workbook/ (seeds of every workbook reader's fuzz target, and read
by tests/api/workbook_hostile_test.cpp within a stated memory bound).

  hostile-far-cell.xlsx          one sheet "Change log" with cells A1 and C1048576 only: a used range of a
                                 million rows in about 1 kB
  hostile-one-part-32-sheets.xlsx  32 sheets ("Change log", "Shot log", "Profile", ...) that all name the
                                 part of the file above, through 32 relationships, some in other letter case
  hostile-stray-xfd1048576.xlsx  a profile sheet with one stray cell in the last place of a sheet
  hostile-formula-no-value.xlsx  a profile sheet whose formula cells have no cached value, as openpyxl
                                 writes them: <f>..</f><v></v>, <f>..</f><v/> and <f>..</f> alone

Run it from anywhere with /usr/bin/python3; the files are the same on every run (fixed dates and order).
"""

import os
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "workbook")
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = REL + "/worksheet"


def content_types(sheet_parts):
    overrides = "".join(
        '<Override PartName="/xl/%s" ContentType="application/vnd.openxmlformats-officedocument.'
        'spreadsheetml.worksheet+xml"/>' % p for p in sheet_parts)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            'spreadsheetml.sheet.main+xml"/>' + overrides + '</Types>')


def package(sheets, parts):
    """sheets: (name, relationship target) in workbook order; parts: (zip name under xl/, text)."""
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>' % (MAIN, REL)
                + "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
                          for i, (name, _) in enumerate(sheets))
                + '</sheets></workbook>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">' % PKG
            + "".join('<Relationship Id="rId%d" Type="%s" Target="%s"/>' % (i + 1, SHEET_TYPE, target)
                      for i, (_, target) in enumerate(sheets))
            + '</Relationships>')
    root_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">'
                 '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
                 '</Relationships>' % (PKG, REL))
    return [("[Content_Types].xml", content_types([p for p, _ in parts])),
            ("_rels/.rels", root_rels),
            ("xl/workbook.xml", workbook),
            ("xl/_rels/workbook.xml.rels", rels)] + [("xl/" + p, text) for p, text in parts]


def worksheet(rows):
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
            % (MAIN, rows))


def text_cell(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def write(name, entries):
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in entries:
            info = zipfile.ZipInfo(part, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))
    print("%s: %d bytes" % (name, os.path.getsize(path)))


def main():
    os.makedirs(HERE, exist_ok=True)
    far = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'
                    '<row r="1048576"><c r="C1048576"><v>2</v></c></row>')
    write("hostile-far-cell.xlsx",
          package([("Change log", "worksheets/sheet1.xml")], [("worksheets/sheet1.xml", far)]))

    names = ["Change log", "Shot log", "Profile", "Bullet model", "Drag curve", "BCs", "Readings", "Cd curve"]
    names += ["Sheet%d" % i for i in range(len(names) + 1, 33)]
    targets = ["worksheets/sheet1.xml" if i % 4 else "worksheets/SHEET1.xml" for i in range(32)]
    targets[0] = "worksheets/sheet1.xml"
    write("hostile-one-part-32-sheets.xlsx",
          package(list(zip(names, targets)), [("worksheets/sheet1.xml", far)]))

    stray = worksheet('<row r="1">' + text_cell("A1", "Field") + text_cell("B1", "Value") + '</row>'
                      '<row r="2">' + text_cell("A2", "Profile name") + text_cell("B2", "Stray cell") + '</row>'
                      '<row r="3">' + text_cell("A3", "Twist direction") + text_cell("B3", "Left") + '</row>'
                      '<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>')
    write("hostile-stray-xfd1048576.xlsx",
          package([("Profile", "worksheets/sheet1.xml")], [("worksheets/sheet1.xml", stray)]))

    formulas = worksheet(
        '<row r="1">' + text_cell("A1", "Field") + text_cell("B1", "Value") + text_cell("C1", "Unit") + '</row>'
        '<row r="2">' + text_cell("A2", "Profile name") + text_cell("B2", "Formulas") + '</row>'
        '<row r="3">' + text_cell("A3", "Sight height") + '<c r="B3"><f>1.5+0</f><v></v></c>'
        + text_cell("C3", "in") + '</row>'
        '<row r="4">' + text_cell("A4", "Zero distance") + '<c r="B4"><f>B3*100</f><v/></c></row>'
        '<row r="5">' + text_cell("A5", "Note") + '<c r="B5" t="str"><f>A2&amp;"!"</f></c></row>'
        '<row r="6">' + text_cell("A6", "Gun #") + '<c r="B6" t="b"><f>TRUE()</f><v></v></c></row>'
        '<row r="7">' + text_cell("A7", "Bullet name") + '<c r="B7"><f>1+1</f><v>2</v></c></row>')
    write("hostile-formula-no-value.xlsx",
          package([("Profile", "worksheets/sheet1.xml")], [("worksheets/sheet1.xml", formulas)]))


if __name__ == "__main__":
    main()
