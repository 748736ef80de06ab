#!/usr/bin/env python3
"""Writes the board's help document, help.PDF, from the text below.

The server sends this file for every help request (the help icon of the boards links to it).
The PDF is written by hand: US Letter pages, the standard Helvetica fonts (not embedded),
word-wrapped paragraphs, headings, bullet lists, page numbers and a document outline.

    python3 tools/graphics/make_help_pdf.py data/graphics/help.PDF

Standard library only.
"""

import sys

TITLE = "Brivasta In/Out Board - User and Administrator Guide"

# The document: (kind, text). Kinds: title, h1, h2, p, li (bullet), row (two columns: "a|b").
DOC = [
    ("title", "Brivasta In/Out Board"),
    ("subtitle", "User and Administrator Guide"),
    ("p", "The in/out board shows who in the office is in, who is out, when they expect to be "
          "back and any remark they left. It runs on one server machine and is used from any web "
          "browser on the office network. This guide has two parts: the first is for everybody "
          "who uses the board, the second for the people who run it."),

    ("h1", "Part 1: Using the board"),
    ("h2", "Logging in"),
    ("p", "Open the board's address in your browser (your administrator will tell you the address, "
          "for example http://10.0.0.5 or http://10.0.0.5:8080). The login page asks for your Login "
          "Name and Password. Type them and press Submit Your Login. Clear This Form empties both "
          "fields."),
    ("p", "Leave both fields blank to look at the board as a guest. A guest sees every board but "
          "cannot change anybody's status."),
    ("p", "The server remembers your login by the address of the computer you log in from. If "
          "somebody else logs in from the same computer, you are logged out there. Use Log Out "
          "when you leave a shared computer."),
    ("p", "If the login fails the page says why: the login name was not found, or the password is "
          "invalid. Press Back and try again; your administrator can reset a forgotten password."),

    ("h2", "The group board"),
    ("p", "After login you see the board of your own group. Each row is one person: the status "
          "picture, the name, the expected return, the time of the last change and the remark. "
          "Rows are coloured by status. A green tick means in, a red bar means out."),
    ("p", "The board reloads itself at a fixed interval (one minute unless your administrator "
          "changed it), so it always shows the latest changes without you doing anything."),
    ("p", "The icons in the header take you to the other boards:"),
    ("li", "All User Display (blue ball): everybody, of every group, on one page."),
    ("li", "Go Home (house): back to the board of your group."),
    ("li", "Mini Display (grid): a compact display of everybody, four people to a row, handy for "
           "a reception screen."),
    ("p", "The group list on the group board opens the board of another group in a small window of "
          "its own (the popup board)."),

    ("h2", "Checking in and out"),
    ("p", "Click the status picture in your row to change between in and out. The board is shown "
          "again with the new status, and the change is written to the status log with the time "
          "and the address of your computer."),
    ("p", "To say where you are going and when you will be back, click your name instead. The "
          "status page opens with these fields:"),
    ("li", "Status: in, out, or one of the further out statuses your office uses."),
    ("li", "Return: when you expect to be back, as free text (for example 2:30 PM or Monday)."),
    ("li", "Remarks: anything your colleagues should know (for example At the dentist)."),
    ("p", "Press OK to save. If your office requires a return time for going out, the page reminds "
          "you when it is missing."),

    ("h2", "Changing other people's status"),
    ("p", "Depending on your security level you may also change the status of colleagues, for "
          "example to check somebody out who forgot. Rows you may not change simply refuse with "
          "Permission denied. The security levels are explained in Part 2."),

    ("h2", "Finding a person"),
    ("p", "Type the beginning of a last name into the search box (it shows Last Name until you type) "
          "and press Search. With one match you see that person's group board; with several you get "
          "a list to choose from; with none the page says so."),

    ("h2", "The home page"),
    ("p", "The home page holds the search box, the About/News button (news your administrator "
          "publishes for the office) and, depending on your level, the Admin and Reports menus."),

    ("h2", "Logging out"),
    ("p", "Choose Log Out in the Admin menu, or the Logoff icon on a board. The server forgets your "
          "login for that computer, and the browser window closes."),

    ("h1", "Part 2: Running the board"),
    ("h2", "Security levels"),
    ("p", "Every user has a security level from 1 to 6. The server decides what a request may do "
          "from the login it recorded for the computer's address; the menus a browser shows follow "
          "the same rules."),
    ("row", "Level 1|Changes only the own status."),
    ("row", "Level 2|Also changes the status of others in the same group."),
    ("row", "Level 3|Changes the status of anyone (Check Out/In Anyone)."),
    ("row", "Level 4|Changes status within the group, runs reports, adds users and edits the users "
            "of the own group."),
    ("row", "Level 5|Also administers groups: adds, edits and deletes them."),
    ("row", "Level 6|System administrator: every status, every user and group, all reports including "
            "the address lookup and archive reports, mass checkout and the server log."),
    ("p", "Nobody can give a user a level above their own, and below level 6 new users are added to "
          "your own group only. Moving a user to another group needs level 5."),

    ("h2", "Users"),
    ("p", "Add a User (level 4 and above) asks for the login name, password (twice), first and last "
          "name, title, phone numbers, e-mail, group and security level. Edit/Delete User lists the "
          "users you may manage; pick a name to edit it or the delete link to remove the user after "
          "a confirmation. Passwords are stored as salted hashes and are never shown or logged."),

    ("h2", "Groups"),
    ("p", "Add a Group and Edit a Group (level 5 and above) maintain the groups and their remarks. A "
          "group can be deleted only when no user belongs to it any more."),

    ("h2", "Reports"),
    ("p", "The Reports menu (level 4 and above) offers the current status by user, by status and by "
          "group; the status log by user and by group; the master user lists; and the date range "
          "reports, which ask for a start and an end date such as 1/15/2007. Level 6 also sees the "
          "IP Address Lookup Report (every address that used the board) and the Archive Report "
          "(status log rows moved to the archive database). Long log reports stop at 1,500 rows: "
          "narrow the date range if you get that message."),

    ("h2", "Mass checkout"),
    ("p", "At the end of the day a level 6 user can check everybody out at once (the MassCheckOut "
          "icon). After a confirmation every person who is not out is set to out with the return "
          "Unknown and the remark Out by Mass Checkout, and each change is written to the status "
          "log. This cannot be undone."),

    ("h2", "The server log"),
    ("p", "The server writes its start-up, its service events and, with extended logging on, every "
          "request's header lines to the file BVS.log in its program folder. Level 6 users can read "
          "it in the browser at the address /bvs.log. Form contents, and so passwords, are never "
          "logged. The file is started afresh every 25 minutes."),

    ("h2", "Settings"),
    ("p", "The administration program (BVSAdmin) edits the server's settings and restarts the "
          "service so that they take effect:"),
    ("row", "IPaddress, Port|The address and port the server listens on."),
    ("row", "Proxy, proxyenabled, Class|The outside address of the firewall for browsers outside "
            "the office network, and the network class (A, B or C) that tells inside from outside."),
    ("row", "refresh|Seconds between reloads of the boards (at least 60)."),
    ("row", "logusers, logip|Keep the status log and the address lookup table."),
    ("row", "extendedlogging|Write general lines and request headers to BVS.log."),
    ("row", "MilitaryTime|24-hour time stamps instead of AM/PM."),
    ("row", "returnreq|Going out needs a return time."),
    ("row", "Lastfirst|Show names as Last, First and sort by last name."),
    ("row", "mainlogo|The logo picture at the top of the pages, in the graphics folder."),
    ("row", "dbpassword|The password of the main database."),

    ("h2", "Database care"),
    ("p", "The board keeps its data in bvs2k.mdb in the program folder, and archived status log rows "
          "in archive.mdb. In the administration program you can delete or archive old log rows, "
          "compact and repair both databases (the service is stopped while this runs and started "
          "again afterwards) and restore the administrator account if its password is lost."),

    ("h2", "Running the server on Linux"),
    ("p", "The server runs as the service BVSWebServer of the machine folder named by BVS_MACHINE. "
          "From a source checkout, ./run-board builds everything, lays out a program folder, creates "
          "the databases and starts the board on http://127.0.0.1:8080 in the foreground; it prints "
          "the administrator's password when it creates it. Ctrl+C stops it."),
    ("p", "As a service: BVSServer -install registers it, bvssc start BVSWebServer and bvssc stop "
          "BVSWebServer start and stop it, and bvssc query BVSWebServer shows its state."),
    ("p", "Pictures of the pages live in the graphics folder beside the server; replace a picture "
          "there (keeping its name) to change the look of the pages."),
]

# Helvetica and Helvetica-Bold advance widths (1/1000 em) for the characters 32 to 126.
HELV = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556,
        556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722,
        722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722,
        667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556,
        556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,
        500, 334, 260, 334, 584]
HELV_BOLD = [278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556,
             556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722,
             722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722,
             667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556,
             611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333,
             611, 556, 778, 556, 556, 500, 389, 280, 389, 584]

PAGE_W, PAGE_H = 612, 792
MARGIN_L, MARGIN_R, MARGIN_T, MARGIN_B = 72, 72, 72, 72
NAVY = "0.122 0.227 0.373"


def width(text, size, bold=False):
    table = HELV_BOLD if bold else HELV
    return sum(table[ord(c) - 32] if 32 <= ord(c) <= 126 else 556 for c in text) * size / 1000


def wrap(text, size, max_width, bold=False):
    lines, line = [], ""
    for word in text.split():
        candidate = word if not line else line + " " + word
        if width(candidate, size, bold) <= max_width or not line:
            line = candidate
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


class Layout:
    """Places the document's lines on pages, top to bottom."""

    def __init__(self):
        self.pages = []
        self.outline = []  # (title, page index, y)
        self.new_page()

    def new_page(self):
        self.ops = []
        self.pages.append(self.ops)
        self.y = PAGE_H - MARGIN_T

    def need(self, height):
        if self.y - height < MARGIN_B:
            self.new_page()

    def text(self, x, text, size, bold=False, colour=None):
        font = "F2" if bold else "F1"
        fill = (colour or "0 0 0") + " rg"
        self.ops.append(f"BT {fill} /{font} {size} Tf {x:.2f} {self.y:.2f} Td {pdf_string(text)} Tj ET")

    def rule(self, y, colour=NAVY, thickness=0.8):
        self.ops.append(f"{colour} RG {thickness} w {MARGIN_L} {y:.2f} m {PAGE_W - MARGIN_R} {y:.2f} l S")

    def add(self, kind, text):
        body = PAGE_W - MARGIN_L - MARGIN_R
        if kind == "title":
            self.y -= 60
            self.text(MARGIN_L, text, 28, True, NAVY)
            self.y -= 30
        elif kind == "subtitle":
            self.text(MARGIN_L, text, 16, False, NAVY)
            self.y -= 14
            self.rule(self.y)
            self.y -= 30
        elif kind == "h1":
            if self.outline:  # every part after the first starts on a page of its own
                self.new_page()
            else:
                self.y -= 10
            self.outline.append((text, len(self.pages) - 1, self.y))
            self.text(MARGIN_L, text, 18, True, NAVY)
            self.y -= 10
            self.rule(self.y)
            self.y -= 26
        elif kind == "h2":
            self.need(60)
            self.y -= 6
            self.outline.append(("   " + text, len(self.pages) - 1, self.y))
            self.text(MARGIN_L, text, 12.5, True, NAVY)
            self.y -= 18
        elif kind in ("p", "li"):
            indent = 16 if kind == "li" else 0
            lines = wrap(text, 10.5, body - indent)
            for i, line in enumerate(lines):
                self.need(14)
                if kind == "li" and i == 0:
                    self.text(MARGIN_L + 4, "-", 10.5)
                self.text(MARGIN_L + indent, line, 10.5)
                self.y -= 14
            self.y -= 2 if kind == "li" else 6
        elif kind == "row":
            label, desc = text.split("|", 1)
            col = 130
            lines = wrap(desc, 10.5, body - col)
            label_lines = wrap(label, 10.5, col - 10, True)
            self.need(14 * max(len(lines), len(label_lines)))
            top = self.y
            for line in label_lines:
                self.text(MARGIN_L, line, 10.5, True)
                self.y -= 14
            self.y = top
            for line in lines:
                self.text(MARGIN_L + col, line, 10.5)
                self.y -= 14
            self.y = min(self.y, top - 14 * len(label_lines)) - 4


def build(path):
    layout = Layout()
    for kind, text in DOC:
        layout.add(kind, text)
    n = len(layout.pages)
    for i, ops in enumerate(layout.pages):
        footer = f"Brivasta In/Out Board - page {i + 1} of {n}"
        ops.append(f"BT 0.4 0.4 0.4 rg /F1 8.5 Tf {PAGE_W / 2 - width(footer, 8.5) / 2:.2f} 40 Td "
                   f"{pdf_string(footer)} Tj ET")

    objects = {}  # number -> bytes
    # 1 catalog, 2 pages, 3 Helvetica, 4 Helvetica-Bold, 5 info, 6 outlines, then pages, contents
    # and outline items.
    first_page = 7
    page_nums = [first_page + 2 * i for i in range(n)]
    first_item = first_page + 2 * n
    items = layout.outline
    item_nums = [first_item + i for i in range(len(items))]

    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /PageMode /UseOutlines >>"
    kids = " ".join(f"{p} 0 R" for p in page_nums)
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {n} >>".encode()
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
    objects[5] = f"<< /Title {pdf_string(TITLE)} /Producer (make_help_pdf.py) >>".encode()
    if items:
        objects[6] = (f"<< /Type /Outlines /First {item_nums[0]} 0 R /Last {item_nums[-1]} 0 R "
                      f"/Count {len(items)} >>").encode()
    else:
        objects[6] = b"<< /Type /Outlines /Count 0 >>"
    for i, ops in enumerate(layout.pages):
        stream = "\n".join(ops).encode("latin-1")
        objects[page_nums[i]] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE_W} {PAGE_H}] "
                                 f"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
                                 f"/Contents {page_nums[i] + 1} 0 R >>").encode()
        objects[page_nums[i] + 1] = f"<< /Length {len(stream)} >>\nstream\n".encode() + stream + b"\nendstream"
    for i, (title, page, y) in enumerate(items):
        links = f"/Parent 6 0 R /Dest [{page_nums[page]} 0 R /XYZ 0 {y + 20:.0f} 0]"
        if i > 0:
            links += f" /Prev {item_nums[i - 1]} 0 R"
        if i + 1 < len(items):
            links += f" /Next {item_nums[i + 1]} 0 R"
        objects[item_nums[i]] = f"<< /Title {pdf_string(title.strip())} {links} >>".encode()

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += f"{num} 0 obj\n".encode() + objects[num] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += f"xref\n0 {count}\n".encode()
    out += b"0000000000 65535 f \n"
    for num in range(1, count):
        out += f"{offsets[num]:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {count} /Root 1 0 R /Info 5 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)
    return n


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: make_help_pdf.py OUTPUT.PDF", file=sys.stderr)
        sys.exit(2)
    pages = build(sys.argv[1])
    print(f"{sys.argv[1]}: {pages} pages")
