"""Text extraction of documents nobody here wrote, in the web view of the real
program (not a test). The PDFs and Word files come from Debian documentation
packages, downloaded and unpacked at run time into a cache folder; a few more
Word files are written from the French Debian reference by pandoc and by
python-docx, as people make them. Each document is read by the program's
extraction in the page and, for PDFs, by PDF.js alone in the same page; the
anchors are pdftotext (PDFs) and pandoc (Word). Prints, per kind: how many
gave text beside the anchor, the median word agreement and search recall
against the anchor, words split or glued, and the time beside PDF.js alone;
then words split or glued per script (Latin, CJK, Arabic), and the Japanese,
Chinese, Arabic and Persian documents by name; last, what the program's own
search (in the page) finds of pdftotext's words typed as a person types them:
per script, Greek words typed in capitals, and each Arabic-script document's
words typed with ordinary letters; in each French document, its words holding
’ typed with ', its accented words typed as they are and its words holding œ
or æ typed with oe or ae; in the Persian LaTeX guide, the words of its LaTeX
source holding a zero-width non-joiner, typed with it; and the spaces put
inside a word after an accent drawn as a glyph of its own, in the LilyPond
manual. Run it through bench/corpus-bench.sh."""

import base64
import glob
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import traceback
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell  # noqa: E402

CACHE = os.environ["ZORVIK_CORPUS_CACHE"]
PDF = "application/pdf"
WORD = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
TL = "usr/share/doc/texlive-doc/"

# (package, file in the package, language, what made it). A ".gz" file is
# unpacked first. The Japanese documents marked "not embedded" use the fonts
# Ryumin-Light and GothicBBB-Medium (Identity-H) without embedding them.
PDFS = [
    ("r-doc-pdf", "usr/share/R/doc/manual/R-FAQ.pdf", "en", "pdfTeX"),
    ("r-doc-pdf", "usr/share/R/doc/manual/R-data.pdf", "en", "pdfTeX"),
    ("r-doc-pdf", "usr/share/R/doc/manual/R-lang.pdf", "en", "pdfTeX"),
    ("r-doc-pdf", "usr/share/R/doc/manual/R-intro.pdf", "en", "pdfTeX"),
    ("r-doc-pdf", "usr/share/R/doc/manual/R-admin.pdf", "en", "pdfTeX"),
    ("groff", "usr/share/doc/groff-base/examples/mom/letter.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/examples/mom/mom-pdf.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/examples/mom/mon_premier_doc.pdf.gz", "fr", "gropdf"),
    ("groff", "usr/share/doc/groff-base/examples/mom/penguin.pdf.gz", "-", "ImageMagick, a picture"),
    ("groff", "usr/share/doc/groff-base/examples/mom/sample_docs.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/examples/mom/slide-demo.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/pdf/automake.pdf.gz", "en", "gropdf"),
    ("groff", "usr/share/doc/groff-base/pdf/pdfmark.pdf.gz", "en", "Ghostscript"),
    ("python-reportlab-doc", "usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf", "en", "ReportLab"),
    ("texlive-lang-cjk", TL + "latex/cjkpunct/CJKpunct.pdf", "zh", "dvipdfm"),
    ("texlive-lang-cjk", TL + "latex/zxjafont/zxjafont.pdf", "ja", "xdvipdfmx"),
    ("texlive-lang-cjk", TL + "latex/xcjk2uni/xCJK2uni.pdf", "zh", "xdvipdfmx"),
    ("texlive-lang-cjk", TL + "xelatex/zitie/zitie-cn.pdf", "zh", "xdvipdfmx"),
    ("texlive-lang-cjk", TL + "fonts/enc/c90/c90.pdf", "en", "dvipdfmx"),
    ("texlive-lang-japanese", TL + "latex/lshort-japanese/jlshort.pdf", "ja", "dvipdfmx, fonts not embedded"),
    ("texlive-lang-japanese", TL + "platex/pxrubrica/sample/test-toc.pdf", "ja", "dvipdfmx, fonts not embedded"),
    ("texlive-lang-japanese", TL + "ptex/ptex-manual/eptex_resume.pdf", "ja", "Ghostscript"),
    ("texlive-lang-chinese", TL + "latex/lshort-chinese/lshort-zh-cn.pdf", "zh", "xdvipdfmx"),
    ("texlive-lang-chinese", TL + "latex/texproposal/figures/TeX-Word-Diff.pdf", "zh", "PowerPoint"),
    ("texlive-lang-chinese", TL + "latex/texproposal/figures/CQUThesis-poster.pdf", "zh", "Acrobat Distiller 11"),
    ("texlive-lang-chinese", TL + "latex/xtuthesis/xtu.pdf", "zh", "Acrobat Distiller 7"),
    ("texlive-lang-chinese", TL + "latex/qyxf-book/figure/qyxf-cover.pdf", "zh", "iText"),
    ("auto-multiple-choice-doc-pdf", "usr/share/doc/auto-multiple-choice/auto-multiple-choice.ja.pdf", "ja", "dblatex"),
    ("installation-guide-amd64", "usr/share/doc/installation-guide-amd64/zh_CN/install.zh_CN.pdf.gz", "zh", "dblatex"),
    ("installation-guide-amd64", "usr/share/doc/installation-guide-amd64/fr/install.fr.pdf.gz", "fr", "dblatex"),
    ("lilypond-doc-pdf-fr", "usr/share/doc/lilypond/html/Documentation/learning.fr.pdf", "fr", "Texinfo, pdfTeX"),
    ("texlive-lang-arabic", TL + "lualatex/arabluatex/samples/al-Jahiz.pdf", "ar", "LuaTeX"),
    ("texlive-lang-arabic", TL + "latex/lshort-persian/lshort.pdf", "fa", "XeTeX"),
    ("texlive-lang-french", TL + "latex/booktabs-fr/f-booktabs.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "latex/tabvar/tabvar.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "latex/frenchmath/frenchmath.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "latex/droit-fr/droit-fr.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "latex/impnattypo/impnattypo-fr.pdf", "fr", "LuaTeX"),
    ("texlive-lang-french", TL + "generic/e-french/manuels/frenchle.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "generic/e-french/manuels/faq.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "xelatex/facture/facture.pdf", "fr", "XeTeX"),
    ("texlive-lang-french", TL + "latex/mafr/docmafr.pdf", "fr", "ESP Ghostscript"),
    ("texlive-lang-french", TL + "latex/bibleref-french/Lacroux-Bible.pdf", "fr", "Acrobat Distiller 5"),
    ("texlive-lang-french", TL + "generic/babel-french/frenchb-doc.pdf", "fr", "LuaHBTeX"),
    ("texlive-lang-french", TL + "lualatex/letgut/letgut.pdf", "fr", "LuaTeX"),
    ("texlive-lang-french", TL + "latex/l2tabu-french/l2tabufr.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "latex/aeguill/guil-test1.pdf", "fr", "Ghostscript"),
    ("texlive-lang-french", TL + "latex/epslatex-fr/fepslatex.pdf", "fr", "Ghostscript"),
    ("texlive-lang-french", TL + "plain/apprendre-a-programmer-en-tex/cover/couverture.pdf", "fr", "Scribus"),
    ("texlive-lang-french", TL + "latex/formation-latex-ul/console-screenshot.pdf", "en", "Quartz"),
    ("texlive-lang-french", TL + "latex/matapli/matapli-title.pdf", "fr", "cairo"),
    ("texlive-lang-french", TL + "latex/formation-latex-ul/formation-latex-ul-diapos.pdf", "fr", "xdvipdfmx"),
    ("texlive-lang-french", TL + "texlive/texlive-fr/texlive-fr.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "generic/e-french/install/MiniDocMkfr.pdf", "fr", "pdfTeX"),
    ("texlive-lang-french", TL + "generic/variations/docvariations.pdf", "fr", "pdfeTeX"),
    ("debian-reference-fr", "usr/share/debian-reference/debian-reference.fr.pdf", "fr", "xdvipdfmx"),
]

WORDS = [
    ("python3-docx", "usr/lib/python3/dist-packages/docx/templates/default.docx", "en", "Word (python-docx's template)"),
    ("r-cran-officer", "usr/lib/R/site-library/officer/doc_examples/example.docx", "en", "R officer"),
    ("r-cran-officer", "usr/lib/R/site-library/officer/doc_examples/landscape.docx", "en", "R officer"),
    ("r-cran-officer", "usr/lib/R/site-library/officer/template/template.docx", "en", "Word (officer's template)"),
]
# French Word files written at run time from the French Debian reference:
# chapters of its HTML through pandoc, and parts of its text through
# python-docx (paragraphs with their line breaks, as pasted text becomes).
PANDOC_CHAPTERS = ["pr01", "ch03", "ch05", "ch08", "apa"]
PYTHON_DOCX_PARTS = [(1000, 1300), (2500, 2800)]
REFERENCE = "usr/share/debian-reference/"
WRITE_DOCX = """
import docx, gzip, re, sys
source, first, end, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with gzip.open(source, "rt", encoding="utf-8") as f:
    paragraphs = [p for p in re.split(r"\\n\\s*\\n", f.read()) if p.strip()]
document = docx.Document()
for paragraph in paragraphs[first:end]:
    run = document.add_paragraph().add_run()
    for number, line in enumerate(paragraph.strip("\\n").split("\\n")):
        if number > 0:
            run.add_break()
        run.add_text(line.strip())
document.save(target)
"""


def unpacked(package):
    """The package's files, downloaded and unpacked once into the cache."""
    root = os.path.join(CACHE, "root", package)
    if not os.path.isdir(root):
        debs = os.path.join(CACHE, "debs")
        os.makedirs(debs, exist_ok=True)
        if not glob.glob(os.path.join(debs, f"{package}_*.deb")):
            subprocess.run(["apt-get", "download", "-q", package], cwd=debs, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deb = sorted(glob.glob(os.path.join(debs, f"{package}_*.deb")))[-1]
        os.makedirs(root + ".part", exist_ok=True)
        subprocess.run(["dpkg-deb", "-x", deb, root + ".part"], check=True)
        os.rename(root + ".part", root)
    return root


def gather():
    files = os.path.join(CACHE, "files")
    os.makedirs(files, exist_ok=True)
    documents = []
    for package, path, language, origin in PDFS + WORDS:
        source = os.path.join(unpacked(package), path)
        name = os.path.basename(path).removesuffix(".gz")
        target = os.path.join(files, name)
        if not os.path.exists(target):
            if path.endswith(".gz"):
                with gzip.open(source) as f, open(target, "wb") as out:
                    shutil.copyfileobj(f, out)
            else:
                shutil.copyfile(source, target)
        documents.append({"name": name, "path": target, "type": PDF if name.endswith(".pdf") else WORD,
                          "language": language, "origin": origin, "package": package})

    reference = os.path.join(unpacked("debian-reference-fr"), REFERENCE)
    for chapter in PANDOC_CHAPTERS:
        target = os.path.join(files, f"debian-reference-{chapter}.fr.docx")
        if not os.path.exists(target):
            subprocess.run(["pandoc", "--quiet", "-f", "html", "-t", "docx", "-o", target,
                            os.path.join(reference, f"{chapter}.fr.html")], check=True, cwd=reference)
        documents.append({"name": os.path.basename(target), "path": target, "type": WORD, "language": "fr",
                          "origin": "pandoc, from the French Debian reference", "package": "debian-reference-fr"})
    for first, end in PYTHON_DOCX_PARTS:
        target = os.path.join(files, f"debian-reference-{first}.fr.docx")
        if not os.path.exists(target):
            # Debian's own Python, where python3-docx is installed.
            subprocess.run(["/usr/bin/python3", "-c", WRITE_DOCX, os.path.join(reference, "debian-reference.fr.txt.gz"),
                            str(first), str(end), target], check=True)
        documents.append({"name": os.path.basename(target), "path": target, "type": WORD, "language": "fr",
                          "origin": "python-docx, from the French Debian reference", "package": "debian-reference-fr"})
    return documents


def anchor_text(document):
    started = time.monotonic()
    if document["type"] == PDF:
        run = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", document["path"], "-"], capture_output=True)
    else:
        run = subprocess.run(["pandoc", "--quiet", "-f", "docx", "-t", "plain", "--wrap=none", document["path"]],
                             capture_output=True)
    return run.stdout.decode("utf-8", "replace"), (time.monotonic() - started) * 1000


# The program's extraction, then (for a PDF) PDF.js alone reading every
# page's text stream in the same page, as the program opens it.
EXTRACT = """
const d = m.documents;
const bytes = Uint8Array.from(atob(v.data), (c) => c.charCodeAt(0));
const extract = await d.loadExtractDocument();
globalThis.corpusText = '';
let start = performance.now();
let result;
try {
  result = await extract(bytes, v.type, new AbortController().signal);
} catch (error) {
  return { error: String(error && error.message) };
}
const ours = performance.now() - start;
globalThis.corpusText = result.text;
let alone = null;
if (v.type === 'application/pdf') {
  const library = await d.loadPdfLibrary();
  start = performance.now();
  const task = library.getDocument({ data: bytes.slice(), ...d.PDF_OPEN_OPTIONS });
  const pdf = await task.promise;
  for (let n = 1; n <= Math.min(pdf.numPages, 500); n += 1) {
    const page = await pdf.getPage(n);
    const reader = page.streamTextContent().getReader();
    while (!(await reader.read()).done);
    page.cleanup();
  }
  await task.destroy();
  alone = performance.now() - start;
}
return { text: result.text, state: result.state, ours, alone };
"""

# The program's own search over the text just extracted (kept in the page by EXTRACT): the
# queries of each list it does not find.
SEARCH = """
const text = { name: '', text: globalThis.corpusText };
const missed = {};
for (const [kind, queries] of Object.entries(v.queries)) {
  missed[kind] = queries.filter((query) => !m.documents.matchesQuery(text, query));
}
return missed;
"""

PAGE_LINE = re.compile(r"^Page \d+$", re.M)
CJK = re.compile(r"[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
CJK_PAIR = re.compile(r"(?=([\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]{2}))")
TOKEN = re.compile(r"[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]|[^\W\d_]+")
# Spaces inside a line between two CJK characters, their punctuation and full-width forms included.
CJK_SPACE = re.compile(r"(?<=[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]) +"
                       r"(?=[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef])")
# Arabic vowel signs and other marks, the tatweel, and the zero-width (non-)joiners: kept or left out
# alike by both tools, they would otherwise cut words apart.
ARABIC_MARKS = re.compile(r"[\u0610-\u061a\u0640\u064b-\u065f\u0670\u06d6-\u06ed\u200c\u200d]")
# Arabic presentation forms: the shaped forms of the letters (initial, medial, final, isolated) and
# their ligatures, which many PDF files hold in place of the letters. A person types the letters. Each
# form stands for its compatibility mapping, without the space that the spacing form of a vowel sign
# puts before it.
PRESENTATION_FORM = re.compile(r"[\ufb50-\ufdff\ufe70-\ufefe]")
ARABIC_LETTER = re.compile(r"[\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff]")
GREEK_LETTER = re.compile(r"[\u0370-\u03ff\u1f00-\u1fff]")
# A word of letters with the marks on them, and its apostrophes (French elisions: l’article, aujourd’hui).
MARKED_WORD = re.compile(r"[^\W\d_](?:[^\W\d_]|[\u0300-\u036f])*")
APOSTROPHE_WORD = re.compile(r"[^\W\d_]+(?:\u2019[^\W\d_]+)+")
# A dotless i or j with a mark above is what LaTeX draws for an accented i or j: typed, it is the letter.
DOTLESS_UNDER_MARK = re.compile(r"[\u0131\u0237](?=[\u0300-\u0315])")
# An accent drawn as a glyph of its own, then a space and a letter: a word cut where the accent was drawn
# apart from its letter ("syst` eme"). ASCII's ^ and ~ stand out: LilyPond's code holds them before spaces.
SPACE_AFTER_ACCENT = re.compile(r"[\u0060\u00a8\u00af\u00b4\u00b8\u02c6\u02c7\u02d8-\u02dd] (?=[^\W\d_])")
ZWNJ_WORD = re.compile(r"[^\W\d_]+(?:\u200c[^\W\d_]+)+")
# The Persian LaTeX guide's own source, which ships beside it.
ZWNJ_SOURCE = ("texlive-lang-arabic", TL + "latex/lshort-persian", "lshort.pdf")
LETTER_RUN = re.compile(r"[^\W\d_]+")
# Words of this many letters or more are counted apart: whole lines that come out as one word.
OVERLONG = 20
# The scripts the per-script figures are given for, by the documents' languages.
SCRIPTS = (("Latin", ("en", "fr")), ("CJK", ("ja", "zh")), ("Arabic", ("ar", "fa")))


def tokens(text):
    """Words (letters only), each CJK character a word of its own; compatibility forms (ligatures and
    Arabic presentation forms) unfolded, Arabic marks left out."""
    return TOKEN.findall(ARABIC_MARKS.sub("", unicodedata.normalize("NFKC", text)).casefold())


def fold(text):
    """As the documents view searches: without accents, lower case, single spaces."""
    stripped = "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c))
    return re.sub(r"\s+", " ", stripped.lower()).strip()


def as_letters(form):
    mapped = unicodedata.normalize("NFKC", form.group())
    return mapped[1:] if mapped[:1] == " " and unicodedata.category(mapped[1:2]).startswith("M") else mapped


def arabic_words(text):
    """The distinct words in the Arabic script, typed with ordinary letters: presentation forms as their
    letters, without the vowel signs, tatweel and joiners, which a person does not type."""
    text = ARABIC_MARKS.sub("", PRESENTATION_FORM.sub(as_letters, text))
    return sorted({word for word in LETTER_RUN.findall(text) if ARABIC_LETTER.search(word)})


def greek_words_in_capitals(text):
    """The distinct Greek words, typed in capitals."""
    return sorted({word.upper() for word in LETTER_RUN.findall(text) if GREEK_LETTER.search(word)})


def typed_latin(text):
    """The text as a person types it: accents composed, LaTeX's dotless i and j under an accent as i and j."""
    return unicodedata.normalize("NFC", DOTLESS_UNDER_MARK.sub(lambda m: "ij"[m.group() == "\u0237"],
                                                              unicodedata.normalize("NFC", text)))


def french_queries(anchor):
    """The anchor's distinct words holding ’, typed with '; its words with an accented Latin letter, typed
    as they are; its words holding œ or æ, typed with oe or ae."""
    text = typed_latin(anchor)
    apostrophes = sorted({w.replace("\u2019", "'") for w in APOSTROPHE_WORD.findall(text)})
    words = set(MARKED_WORD.findall(text))
    accented = sorted(w for w in words if any(c != "ı" and unicodedata.normalize("NFD", c) != c and "LATIN" in
                                              unicodedata.name(c, "") for c in w))
    ligatures = sorted({w.replace("œ", "oe").replace("Œ", "OE").replace("æ", "ae").replace("Æ", "AE")
                        for w in words if re.search("[œŒæÆ]", w)})
    return {"apostrophe": apostrophes, "accented": accented, "ligature": ligatures}


def zwnj_words(folder):
    """The distinct words of a LaTeX source's files (plain or gzip-compressed) holding a zero-width non-joiner."""
    words = set()
    for path in glob.glob(os.path.join(folder, "*.tex")) + glob.glob(os.path.join(folder, "*.tex.gz")):
        with (gzip.open(path) if path.endswith(".gz") else open(path, "rb")) as f:
            words.update(ZWNJ_WORD.findall(f.read().decode("utf-8", "replace")))
    return sorted(words)


def recall_queries(anchor):
    """The anchor's words of four letters or more (CJK: two characters in a row), at most 300 of them,
    spread over the sorted list."""
    queries = {w for w in set(tokens(anchor)) if len(w) >= 4 and not CJK.match(w)}
    queries |= set(CJK_PAIR.findall(unicodedata.normalize("NFKC", anchor)))
    return sorted(queries)[::max(1, len(queries) // 300)]


def has_text(text):
    return len(tokens(text)) >= 5


def glued_pieces(word, anchor_words):
    """Whether the word is two or more of the anchor's words (of two letters or more each) put together."""
    ends = [False] * (len(word) + 1)  # ends[i]: word[:i] is one or more anchor words
    ends[0] = True
    for i in range(2, len(word) + 1):
        ends[i] = any(ends[j] and word[j:i] in anchor_words for j in range(0, i - 1))
    return ends[len(word)] and word not in anchor_words


def split_and_glued(ours, anchor_words):
    """Words of the anchor that come out in two pieces, and runs of anchor words that come out as one."""
    split = sum(1 for a, b in zip(ours, ours[1:])
                if a + b in anchor_words and (a not in anchor_words or b not in anchor_words))
    glued = sum(1 for word in set(ours) - anchor_words if len(word) <= 200 and glued_pieces(word, anchor_words))
    return split, glued


def compare(ours_text, anchor):
    ours = tokens(PAGE_LINE.sub("", ours_text))
    theirs = tokens(anchor)
    a, b = set(ours), set(theirs)
    agreement = len(a & b) / len(a | b) if a | b else 1.0
    # Search recall: the anchor's words, each looked up as the documents view looks a word up.
    queries = recall_queries(anchor)
    folded = fold(unicodedata.normalize("NFKC", ours_text))
    recall = sum(1 for q in queries if fold(q) in folded) / len(queries) if queries else None
    split, glued = split_and_glued(ours, b)
    return {"agreement": agreement, "recall": recall, "split": split, "glued": glued, "words": len(ours),
            "overlong_ours": sum(1 for w in ours if len(w) >= OVERLONG), "overlong_anchor": sum(1 for w in theirs if len(w) >= OVERLONG),
            "cjk_ours": len(CJK.findall(ours_text)), "cjk_anchor": len(CJK.findall(anchor)),
            "cjk_spaces_ours": len(CJK_SPACE.findall(PAGE_LINE.sub("", ours_text))),
            "cjk_spaces_anchor": len(CJK_SPACE.findall(anchor))}


def main():
    documents = gather()
    shell = TestShell()
    results = []
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        first = next(d for d in documents if d["type"] == PDF)
        with open(first["path"], "rb") as f:  # warm-up: the libraries load once
            shell.run(EXTRACT, timeout=300, data=base64.b64encode(f.read()).decode(), type=PDF)
        for document in documents:
            with open(document["path"], "rb") as f:
                data = f.read()
            answer = shell.run(EXTRACT, timeout=300, data=base64.b64encode(data).decode(), type=document["type"])
            value = answer.get("value") if answer.get("ok") else {"error": str(answer.get("error"))}
            anchor, anchor_ms = anchor_text(document)
            queries = {"recall": recall_queries(anchor), "greek": greek_words_in_capitals(anchor),
                       "arabic": arabic_words(anchor)}
            if document["language"] == "fr":
                queries.update(french_queries(anchor))
            if (document["package"], document["name"]) == (ZWNJ_SOURCE[0], ZWNJ_SOURCE[2]):
                queries["zwnj"] = zwnj_words(os.path.join(unpacked(ZWNJ_SOURCE[0]), ZWNJ_SOURCE[1]))
            if "text" in value:
                searched = shell.run(SEARCH, timeout=300, queries=queries)
                if not searched.get("ok"):
                    raise RuntimeError(f"search in {document['name']}: {searched.get('error')}")
                value["searched"] = {kind: (len(queries[kind]) - len(missed), len(queries[kind]), missed)
                                     for kind, missed in searched["value"].items()}
            results.append({**document, **value, "bytes": len(data), "anchor": anchor, "anchor_ms": anchor_ms})
    finally:
        shell.quit()

    print(f"{len(documents)} documents from {len({d['package'] for d in documents})} Debian packages,"
          f" in the web view of the real program (cache: {CACHE})\n")
    for kind, anchor_name in ((PDF, "pdftotext"), (WORD, "pandoc")):
        rows = [r for r in results if r["type"] == kind]
        label = "PDF" if kind == PDF else "Word"
        ours_text = [r for r in rows if "error" not in r and r["state"] in ("ready", "partial") and has_text(r["text"])]
        anchors_text = [r for r in rows if has_text(r["anchor"])]
        both = [r for r in ours_text if has_text(r["anchor"])]
        failed = [r for r in rows if "error" in r]
        only_anchor = [r["name"] for r in anchors_text if r not in ours_text]
        figures = [compare(r["text"], r["anchor"]) for r in both]
        for r, f in zip(both, figures):
            r["figures"] = f
        words = sum(f["words"] for f in figures)
        recalls = [f["recall"] for f in figures if f["recall"] is not None]
        print(f"{label}: {len(rows)} files, {sum(r['bytes'] for r in rows) / 1048576:.1f} MiB")
        print(f"  gave text: ours {len(ours_text)}, {anchor_name} {len(anchors_text)}, both {len(both)};"
              f" failed in ours {len(failed)}" + (f" ({', '.join(r['name'] for r in failed)})" if failed else ""))
        if only_anchor:
            print(f"  text from {anchor_name} only: {', '.join(only_anchor)}")
        print(f"  word-set agreement with {anchor_name} (documents with text in both): median"
              f" {statistics.median(f['agreement'] for f in figures):.3f},"
              f" lowest {min(f['agreement'] for f in figures):.3f}")
        print(f"  search recall of {anchor_name}'s words: median {statistics.median(recalls):.3f},"
              f" lowest {min(recalls):.3f}")
        print(f"  words split in two: {sum(f['split'] for f in figures)}, runs of words glued into one:"
              f" {sum(f['glued'] for f in figures)}, of {words} words"
              f" ({100 * sum(f['split'] + f['glued'] for f in figures) / max(words, 1):.2f}%)")
        worst = sorted(zip(both, figures), key=lambda x: x[1]["agreement"])[:3]
        print("  lowest agreement: " + ", ".join(f"{r['name']} {f['agreement']:.2f}" for r, f in worst))
        timed = [r for r in rows if "error" not in r]
        ours_ms = sum(r["ours"] for r in timed)
        if kind == PDF:
            alone_ms = sum(r["alone"] for r in timed)
            ratios = [r["ours"] / r["alone"] for r in timed if r["alone"]]
            print(f"  time: ours {ours_ms / 1000:.1f} s, PDF.js alone in the same page {alone_ms / 1000:.1f} s,"
                  f" ratio {ours_ms / alone_ms:.2f} (median per file {statistics.median(ratios):.2f});"
                  f" pdftotext {sum(r['anchor_ms'] for r in rows) / 1000:.1f} s")
        else:
            print(f"  time: ours {ours_ms / 1000:.2f} s; pandoc {sum(r['anchor_ms'] for r in rows) / 1000:.1f} s")
        print()

    print("PDFs per script, against pdftotext (documents with text in both):")
    for script, languages in SCRIPTS:
        figures = [r["figures"] for r in results if r["type"] == PDF and r["language"] in languages and "figures" in r]
        words = sum(f["words"] for f in figures)
        split = sum(f["split"] for f in figures)
        glued = sum(f["glued"] for f in figures)
        line = (f"  {script} ({', '.join(languages)}): {len(figures)} documents, {words} words;"
                f" split in two {split}, glued into one {glued} ({100 * (split + glued) / max(words, 1):.2f}%);"
                f" words of {OVERLONG} letters or more: ours {sum(f['overlong_ours'] for f in figures)},"
                f" pdftotext {sum(f['overlong_anchor'] for f in figures)}")
        if script == "CJK":
            line += (f"; spaces between CJK characters: ours {sum(f['cjk_spaces_ours'] for f in figures)},"
                     f" pdftotext {sum(f['cjk_spaces_anchor'] for f in figures)}")
        print(line)
    print()

    print("Japanese, Chinese, Arabic and Persian PDFs (CJK characters and spaces between them: ours / pdftotext):")
    for r in results:
        if r["type"] == PDF and r["language"] in ("ja", "zh", "ar", "fa"):
            f = r.get("figures") or compare(r.get("text", ""), r["anchor"])
            state = r.get("state", "error")
            line = f"  {r['name']} ({r['language']}, {r['origin']}; {r['package']}): {state}, "
            if r["language"] in ("ja", "zh"):
                line += (f"{f['cjk_ours']} / {f['cjk_anchor']} characters,"
                         f" {f['cjk_spaces_ours']} / {f['cjk_spaces_anchor']} spaces, ")
            print(line + f"agreement {f['agreement']:.2f}, split {f['split']}, glued {f['glued']} of {f['words']} words,"
                  f" {f['overlong_ours']} / {f['overlong_anchor']} of {OVERLONG} letters or more")
    print()

    print("The program's own search in the page, pdftotext's words typed as a person types them:")
    for script, languages in SCRIPTS:
        counts = [r["searched"]["recall"] for r in results
                  if r["type"] == PDF and r["language"] in languages and "figures" in r and "searched" in r]
        found, asked = sum(c[0] for c in counts), sum(c[1] for c in counts)
        print(f"  {script} ({', '.join(languages)}), the words of the search recall above: {len(counts)} documents,"
              f" {found} of {asked} found ({100 * found / max(asked, 1):.1f}%)")
    greek = [r for r in results if "searched" in r and r["searched"]["greek"][1] > 0]
    found, asked = sum(r["searched"]["greek"][0] for r in greek), sum(r["searched"]["greek"][1] for r in greek)
    by_document = ", ".join(f"{r['name']} {r['searched']['greek'][0]}/{r['searched']['greek'][1]}" for r in greek)
    print(f"  Greek words typed in capitals, in {len(greek)} documents: {found} of {asked} found"
          + (f" ({by_document})" if greek else ""))
    for r in results:
        if r["type"] == PDF and r["language"] in ("ar", "fa"):
            if "searched" not in r:
                print(f"  {r['name']} ({r['language']}): no text")
                continue
            found, asked, missed = r["searched"]["arabic"]
            print(f"  {r['name']} ({r['language']}), its Arabic-script words typed with ordinary letters:"
                  f" {found} of {asked} found ({100 * found / max(asked, 1):.1f}%)"
                  + (f"; missed, for example: {' '.join(missed[:8])}" if missed else ""))
            if "zwnj" in r["searched"]:
                found, asked, missed = r["searched"]["zwnj"]
                print(f"  {r['name']} ({r['language']}), the words of its LaTeX source holding a zero-width"
                      f" non-joiner, typed with it: {found} of {asked} found ({100 * found / max(asked, 1):.1f}%)"
                      + (f"; missed, for example: {' '.join(missed[:8])}" if missed else ""))
    print()

    def share(counts):
        found, asked, _ = counts
        return f"{found}/{asked} ({100 * found / asked:.1f}%)" if asked else "-"

    french = [r for r in results if r["language"] == "fr" and "searched" in r]
    print("French documents, their words (pdftotext's, pandoc's) typed as a person types them: holding ’ typed"
          " with ', accented as they are, holding œ or æ typed with oe or ae:")
    for r in french:
        searched = r["searched"]
        # Below 95%, what was missed tells why.
        missed = [w for kind in ("apostrophe", "accented", "ligature") for w in searched[kind][2][:4]
                  if searched[kind][0] < 0.95 * searched[kind][1]]
        print(f"  {r['name']}: {share(searched['apostrophe'])}, {share(searched['accented'])},"
              f" {share(searched['ligature'])}" + (f"; missed, for example: {' '.join(missed)}" if missed else ""))
    for kind in ("apostrophe", "accented", "ligature"):
        found, asked = sum(r["searched"][kind][0] for r in french), sum(r["searched"][kind][1] for r in french)
        missed = [w for r in french for w in r["searched"][kind][2]]
        print(f"  all {len(french)}, {kind}: {found} of {asked} found ({100 * found / max(asked, 1):.1f}%)"
              + (f"; missed, for example: {' '.join(missed[:8])}" if missed else ""))
    print("Spaces put inside a word after an accent drawn as a glyph of its own (ours / pdftotext), in the"
          " LilyPond manual and wherever there are any:")
    for r in french:
        if r["type"] == PDF:
            ours, theirs = len(SPACE_AFTER_ACCENT.findall(r["text"])), len(SPACE_AFTER_ACCENT.findall(r["anchor"]))
            if ours or theirs or r["name"] == "learning.fr.pdf":
                print(f"  {r['name']}: {ours} / {theirs}")


try:
    main()
except Exception:  # the wrapper hides the session's noise on standard error
    traceback.print_exc(file=sys.stdout)
    sys.exit(1)
