"""A dense PDF made on the fly, as the scenarios and benchmarks of an addition under way add it:
PAGES pages of LINES short lines each ("L12-345": line 12 of page 345), in Helvetica at 6 points
so that 95 lines fit on a page. Of 600 pages, the page reads the first 500: some 370,000
characters of text, read in several seconds on a loaded machine."""

PAGES = 600
LINES = 95
FONT_SIZE = 6


def dense_pdf(pages=PAGES, lines=LINES, mark=""):
    """The file's bytes; a different MARK, kept in the catalog, makes a file of other bytes."""
    leading = FONT_SIZE * 1.25
    objects = [
        f"<< /Type /Catalog /Pages 2 0 R /Mark ({mark}) >>",
        "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{4 + 2 * p} 0 R" for p in range(pages)), pages),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    for page in range(pages):
        shown = " ".join(f"(L{line + 1}-{page + 1}) Tj T*" for line in range(lines))
        content = f"BT /F1 {FONT_SIZE} Tf {leading} TL 72 720 Td {shown} ET"
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                       f" /Contents {5 + 2 * page} 0 R >>")
        objects.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")
    body = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, text in enumerate(objects, start=1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n{text}\nendobj\n".encode("latin-1")
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    body += "".join(f"{offset:010d} 00000 n \n" for offset in offsets).encode()
    body += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(body)


def write_dense_pdf(path, pages=PAGES, lines=LINES, mark=""):
    with open(path, "wb") as f:
        f.write(dense_pdf(pages, lines, mark))
    return path
