#!/usr/bin/env python3
"""Packs the built page as a SCORM package: one zip with imsmanifest.xml at its root (one
organisation, one item, one SCO whose file list is exactly the zip's other files) and the page,
whose launch page says which version it talks to.

    scorm_package.py PAGE_DIR VERSION ZIP     VERSION: 1.2 or 2004
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape, quoteattr

PAGE_FILES = ["index.html", "page.js", "screen_text.js", "touch.js", "scorm.js", "web_console.js",
              "font.js", "brindlefax.js", "brindlefax.wasm"]
DEFAULT_SUBJECT = "operating systems"

# The package kinds: the manifest's namespaces and metadata, the SCO attribute's spelling, and
# what the launch page is told.
KINDS = {
    "1.2": {
        "identifier": "brindlefax-scorm12",
        "namespaces": 'xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"\n'
                      '          xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"',
        "schemaversion": "1.2",
        "scorm_type": "adlcp:scormtype",
        "page": "scorm12",
    },
    "2004": {
        "identifier": "brindlefax-scorm2004",
        "namespaces": 'xmlns="http://www.imsglobal.org/xsd/imscp_v1p1"\n'
                      '          xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_v1p3"',
        "schemaversion": "2004 4th Edition",
        "scorm_type": "adlcp:scormType",
        "page": "scorm2004",
    },
}


def course_title(page_dir):
    """The title a platform lists: the bank's own subject when its source named one."""
    subject = DEFAULT_SUBJECT
    try:
        with open(f"{page_dir}/bank/QIBSUBJECT", "rb") as f:
            subject = f.read().decode("cp437").strip() or DEFAULT_SUBJECT
    except FileNotFoundError:
        pass
    return escape(f"Brindlefax: a drill in {subject}")


def manifest(kind, title):
    files = "\n".join(f"      <file href={quoteattr(name)}/>" for name in PAGE_FILES)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="{kind['identifier']}" version="1.0"
          {kind['namespaces']}>
  <metadata>
    <schema>ADL SCORM</schema>
    <schemaversion>{kind['schemaversion']}</schemaversion>
  </metadata>
  <organizations default="brindlefax-organisation">
    <organization identifier="brindlefax-organisation">
      <title>{title}</title>
      <item identifier="brindlefax-item" identifierref="brindlefax-sco">
        <title>{title}</title>
      </item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="brindlefax-sco" type="webcontent" {kind['scorm_type']}="sco" href="index.html">
{files}
    </resource>
  </resources>
</manifest>
"""


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in KINDS:
        sys.exit("usage: scorm_package.py PAGE_DIR 1.2|2004 ZIP")
    page_dir, version, zip_path = sys.argv[1:]
    kind = KINDS[version]
    marker = '<meta name="brindlefax-package" content="">'
    with open(f"{page_dir}/index.html", encoding="utf-8") as f:
        launch = f.read()
    if marker not in launch:
        sys.exit("scorm_package.py: index.html has no package marker")
    launch = launch.replace(marker, f'<meta name="brindlefax-package" content="{kind["page"]}">')
    with zipfile.ZipFile(zip_path + ".new", "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("imsmanifest.xml", manifest(kind, course_title(page_dir)))
        for name in PAGE_FILES:
            if name == "index.html":
                package.writestr(name, launch)
            else:
                package.write(f"{page_dir}/{name}", name)
    os.replace(zip_path + ".new", zip_path)


if __name__ == "__main__":
    main()
