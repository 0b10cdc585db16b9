#!/usr/bin/env python3
"""Packs the built page as a SCORM package: one zip with imsmanifest.xml at its root (one
organisation, one item, one SCO whose file list is exactly the zip's other files) and the page,
whose launch page says which version it talks to and which package it is.

    scorm_package.py PAGE_DIR VERSION OUT_DIR [--pass PERCENT]     VERSION: 1.2 or 2004

The zip is OUT_DIR/brindlefax-SUBJECT-scorm12.zip (or -scorm2004.zip), SUBJECT the bank's
subject in lower case with dashes; its name goes to stdout. The identifiers come from the bank's
subject and content, so that two banks' packages never share them. With --pass, the pass mark:
SCORM 1.2's mastery score, SCORM 2004's scaled passing score (the primary objective satisfied
by measure). Every entry is readable by all (files 0644).
"""
import argparse
import hashlib
import os
import re
import sys
import time
import zipfile
from xml.sax.saxutils import escape, quoteattr

PAGE_FILES = ["index.html", "page.js", "screen_text.js", "touch.js", "scorm.js", "web_console.js",
              "font.js", "brindlefax.js", "brindlefax.wasm"]
BANK_FILES = ["QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH", "QIBSUBJECT", "QIBEXERCISES"]
DEFAULT_SUBJECT = "operating systems"
# Unix modes in the zip: a player that unpacks as another user must still read every file.
FILE_MODE = 0o100644
UNIX = 3  # the zip's "made by" system, so that unpackers take the modes

# The package kinds: the manifest's namespaces and metadata, the SCO attribute's spelling, and
# what the launch page is told.
KINDS = {
    "1.2": {
        "suffix": "scorm12",
        "namespaces": 'xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"\n'
                      '          xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"',
        "schemaversion": "1.2",
        "scorm_type": "adlcp:scormtype",
    },
    "2004": {
        "suffix": "scorm2004",
        "namespaces": 'xmlns="http://www.imsglobal.org/xsd/imscp_v1p1"\n'
                      '          xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_v1p3"\n'
                      '          xmlns:imsss="http://www.imsglobal.org/xsd/imsss"',
        "schemaversion": "2004 4th Edition",
        "scorm_type": "adlcp:scormType",
    },
}


def bank_subject(page_dir):
    """The bank's own subject when its source named one."""
    try:
        with open(f"{page_dir}/bank/QIBSUBJECT", "rb") as f:
            return f.read().decode("cp437").strip() or DEFAULT_SUBJECT
    except FileNotFoundError:
        return DEFAULT_SUBJECT


def subject_slug(subject):
    """The subject as identifiers and file names take it: "Networks & routing" -> "networks-routing"."""
    slug = re.sub(r"[^a-z0-9]+", "-", subject.lower()).strip("-")[:40].strip("-")
    return slug or "questions"


def bank_digest(page_dir):
    """Twelve hexadecimal digits of the bank's files: the same bank, the same identifiers."""
    digest = hashlib.sha256()
    for name in BANK_FILES:
        path = f"{page_dir}/bank/{name}"
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            content = f.read()
        digest.update(f"{name}\0{len(content)}\0".encode())
        digest.update(content)
    return digest.hexdigest()[:12]


def item_extras(version, base, pass_mark):
    """The pass mark inside the item, as each version spells it."""
    if pass_mark is None:
        return ""
    if version == "1.2":
        return f"\n        <adlcp:masteryscore>{pass_mark}</adlcp:masteryscore>"
    measure = f"{pass_mark / 100:.2f}".rstrip("0").rstrip(".")
    return f"""
        <imsss:sequencing>
          <imsss:objectives>
            <imsss:primaryObjective objectiveID="{base}-passed" satisfiedByMeasure="true">
              <imsss:minNormalizedMeasure>{measure}</imsss:minNormalizedMeasure>
            </imsss:primaryObjective>
          </imsss:objectives>
        </imsss:sequencing>"""


def manifest(version, base, title, pass_mark):
    kind = KINDS[version]
    files = "\n".join(f"      <file href={quoteattr(name)}/>" for name in PAGE_FILES)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="{base}-{kind['suffix']}" version="1.0"
          {kind['namespaces']}>
  <metadata>
    <schema>ADL SCORM</schema>
    <schemaversion>{kind['schemaversion']}</schemaversion>
  </metadata>
  <organizations default="{base}-organisation">
    <organization identifier="{base}-organisation">
      <title>{title}</title>
      <item identifier="{base}-item" identifierref="{base}-sco">
        <title>{title}</title>{item_extras(version, base, pass_mark)}
      </item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="{base}-sco" type="webcontent" {kind['scorm_type']}="sco" href="index.html">
{files}
    </resource>
  </resources>
</manifest>
"""


def entry(name):
    info = zipfile.ZipInfo(name, time.localtime()[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = UNIX
    info.external_attr = FILE_MODE << 16
    return info


def pass_percent(text):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if not 1 <= value <= 100:
        raise argparse.ArgumentTypeError(f"the pass mark is a whole percentage 1..100, not {text!r}")
    return value


def main():
    parser = argparse.ArgumentParser(prog="scorm_package.py")
    parser.add_argument("page_dir")
    parser.add_argument("version", choices=sorted(KINDS))
    parser.add_argument("out_dir")
    parser.add_argument("--pass", dest="pass_mark", type=pass_percent)
    args = parser.parse_args()
    kind = KINDS[args.version]
    subject = bank_subject(args.page_dir)
    slug = subject_slug(subject)
    base = f"brindlefax-{slug}-{bank_digest(args.page_dir)}"
    marker = '<meta name="brindlefax-package" content="">'
    id_marker = '<meta name="brindlefax-package-id" content="">'
    with open(f"{args.page_dir}/index.html", encoding="utf-8") as f:
        launch = f.read()
    if marker not in launch or id_marker not in launch:
        sys.exit("scorm_package.py: index.html has no package marker")
    launch = launch.replace(marker, f'<meta name="brindlefax-package" content="{kind["suffix"]}">')
    launch = launch.replace(id_marker,
                            f'<meta name="brindlefax-package-id" content="{base}-{kind["suffix"]}">')
    zip_path = os.path.join(args.out_dir, f"brindlefax-{slug}-{kind['suffix']}.zip")
    title = escape(f"Brindlefax: a drill in {subject}")
    with zipfile.ZipFile(zip_path + ".new", "w") as package:
        package.writestr(entry("imsmanifest.xml"), manifest(args.version, base, title, args.pass_mark))
        for name in PAGE_FILES:
            if name == "index.html":
                package.writestr(entry(name), launch)
            else:
                with open(f"{args.page_dir}/{name}", "rb") as f:
                    package.writestr(entry(name), f.read())
    os.chmod(zip_path + ".new", 0o644)
    os.replace(zip_path + ".new", zip_path)
    print(zip_path)


if __name__ == "__main__":
    main()
