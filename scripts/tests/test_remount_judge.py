"""The remount check's judge, counters and log readers on small places and logs made here."""

import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SCRIPTS)
import remount_judge as rj  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(SCRIPTS), "core", "tests", "print", "golden")

# Every place of these tests lives in one folder, taken down at the end and on a signal that stops
# the run.
work = ""


def takeDown(signum=None, frame=None):
    if work:
        shutil.rmtree(work, ignore_errors=True)
    if signum is not None:
        os._exit(128 + signum)


def setUpModule():
    global work
    work = tempfile.mkdtemp(prefix="remount-judge-")
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(stop, takeDown)


def tearDownModule():
    takeDown()


def document(receipts, run="B-RUN"):
    """A document as the product writes one: a text, then its JSON data block, then another block."""
    data = json.dumps({"id": run, "receipts": receipts}, indent=2)
    return f"---\ntype: delivery\n---\n\n# Delivery\n\n::data[format=json]\n{data}\n::end\n"


def receiptDocument(sha256):
    return f"---\ntype: receipt\n---\n\n::data[format=json]\n{json.dumps({'sha256': sha256})}\n::end\n"


def sha(data):
    return hashlib.sha256(data).hexdigest()


PRINTS = {"Master.wav": b"master of run B", "Radio Edit.wav": b"radio edit of run B"}


class Place:
    """A place and a ledger of their own in the tests' folder."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(dir=work)
        test.addCleanup(shutil.rmtree, self.root, True)
        self.path = os.path.join(self.root, "Mixes", "Delivery")
        self.ledger = os.path.join(self.root, "ledger")
        os.makedirs(self.ledger)

    def write(self, name, content):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(content, bytes) else "w") as out:
            out.write(content)
        return self

    def whole(self, prints=PRINTS, failed=()):
        """Run B's delivery whole: each print, its receipt document, and the document naming them."""
        receipts = []
        for name, data in prints.items():
            self.write(name, data).write(name + rj.RECEIPT, receiptDocument(sha(data)))
            receipts.append({"file": "/prints/B/" + name, "sha256": sha(data), "verdict": {"pass": True}})
        for name in failed:
            receipts.append({"file": name, "sha256": sha(b"failed"), "verdict": {"pass": False}})
        return self.write(rj.DOCUMENT, document(receipts))

    def record(self, place=None):
        return self.entry("B-RUN.json", json.dumps({"place": self.path if place is None else place}))

    def entry(self, name, text):
        with open(os.path.join(self.ledger, name), "w") as out:
            out.write(text)
        return self

    def remove(self, name):
        os.remove(os.path.join(self.path, name))
        return self

    def judged(self, *ignored):
        return rj.judge(self.path, self.ledger, set(ignored))


class JudgeTest(unittest.TestCase):
    def test_whatAPlaceHoldsIsJudgedByItsDocumentItsBytesAndTheLedger(self):
        def half(place):  # a Replace killed with one print in and its document not yet
            place.write("Master.wav", PRINTS["Master.wav"]).write(".tessaly-delivering-1/in/Radio Edit.wav", b"x")
            return place.record()

        cases = [
            ("whole", lambda p: p.whole(), (), "state=whole run=B-RUN leftovers=0 record=0 why="),
            ("whole, a failed print not expected there", lambda p: p.whole(failed=["TV Mix.wav"]), (),
             "state=whole run=B-RUN leftovers=0 record=0 why="),
            ("whole beside a staging folder left", lambda p: p.whole().write(".tessaly-delivering-7/in/x", b""), (),
             "state=whole run=B-RUN leftovers=1 record=0 why="),
            ("whole with its record still there", lambda p: p.whole().record(), (),
             "state=whole run=B-RUN leftovers=0 record=1 why="),
            ("half placed with its record", half, (), "state=interrupted run= leftovers=1 record=1 why="),
            ("half placed, no record", lambda p: p.write("Master.wav", b"m"), (),
             "state=bare run= leftovers=0 record=0 why="),
            ("a record of another place", lambda p: p.write("Master.wav", b"m").record(place="/elsewhere"), (),
             "state=bare run= leftovers=0 record=0 why="),
            ("a record that does not read", lambda p: p.write("Master.wav", b"m").entry("x.json", "{"), (),
             "state=interrupted run= leftovers=0 record=1 why="),
            ("a hidden file in the ledger is no record",
             lambda p: p.write("Master.wav", b"m").entry(".x.json", "{"), (),
             "state=bare run= leftovers=0 record=0 why="),
            ("no place", lambda p: p.record(), (), "state=absent run= leftovers=0 record=1 why="),
            ("a planted file", lambda p: p.whole().write("notes.txt", "mine"), (),
             "state=torn run=B-RUN leftovers=0 record=0 why=names ['notes.txt'] not listed, [] missing; "),
            ("a planted file left out", lambda p: p.whole().write("notes.txt", "mine"), ("notes.txt",),
             "state=whole run=B-RUN leftovers=0 record=0 why="),
            ("a print with other bytes", lambda p: p.whole().write("Master.wav", b"the client's"), (),
             "state=torn run=B-RUN leftovers=0 record=0 why='Master.wav' has other bytes than its receipt; "),
            ("a receipt document certifying other bytes",
             lambda p: p.whole().write("Master.wav" + rj.RECEIPT, receiptDocument(sha(b"other"))), (),
             "state=torn run=B-RUN leftovers=0 record=0 "
             "why=the receipt document of 'Master.wav' certifies other bytes; "),
            ("a document naming a print not there", lambda p: p.whole().remove("Master.wav"), (),
             "state=torn run=B-RUN leftovers=0 record=0 why=names [] not listed, ['Master.wav'] missing; "),
            ("a document with no data block", lambda p: p.write(rj.DOCUMENT, "# Delivery\n"), (),
             "state=torn run= leftovers=0 record=0 why=the document does not read: no data block in delivery.kelo; "),
            ("a document whose data does not read",
             lambda p: p.write(rj.DOCUMENT, "::data[format=json]\n{\"id\": \n::end\n"), (),
             "state=torn run= leftovers=0 record=0 why=the document does not read: "
             "Expecting value: line 2 column 8 (char 8); "),
            ("a document without receipts",
             lambda p: p.write(rj.DOCUMENT, "::data[format=json]\n{\"id\": \"B-RUN\"}\n::end\n"), (),
             "state=torn run=B-RUN leftovers=0 record=0 why=the document does not read: 'receipts'; "),
        ]
        for name, make, ignored, expected in cases:
            with self.subTest(name):
                place = Place(self)
                make(place)
                self.assertEqual(place.judged(*ignored).line(), expected)

    def test_aPrintsBytesAndItsReceiptDocumentAreBothToldWhenBothAreOther(self):
        place = Place(self).whole()
        place.write("Radio Edit.wav", b"damaged").write("Radio Edit.wav" + rj.RECEIPT, receiptDocument(sha(b"x")))
        self.assertEqual(place.judged().why, "'Radio Edit.wav' has other bytes than its receipt; "
                         "the receipt document of 'Radio Edit.wav' certifies other bytes; ")

    def test_theProductsOwnDocumentsRead(self):
        self.assertEqual(rj.block(os.path.join(GOLDEN, "delivery.kelo"))["id"], "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B")
        self.assertEqual(rj.block(os.path.join(GOLDEN, "receipt.kelo"))["sha256"], "0123456789abcdef" * 4)


class ExpectationTest(unittest.TestCase):
    def test_eachPointOfTheCheckHasItsRule(self):
        whole = rj.Judgement("whole", "B-RUN")
        held = {
            "whole": whole,
            "whole, recorded": rj.Judgement("whole", "B-RUN", record=1),
            "whole, a temporary left": rj.Judgement("whole", "B-RUN", leftovers=1),
            "old whole": rj.Judgement("whole", "A-RUN"),
            "interrupted": rj.Judgement("interrupted", leftovers=1, record=1),
            "torn": rj.Judgement("torn", "B-RUN", why="x"),
            "bare": rj.Judgement("bare"),
            "absent": rj.Judgement("absent"),
            "unjudged": rj.Judgement("unjudged"),
        }
        meets = {
            "kill": {"whole", "whole, recorded", "whole, a temporary left", "old whole", "interrupted"},
            "settled": {"whole", "old whole"},
            "settled:B-RUN": {"whole"},
            "whole": {"whole", "whole, recorded", "whole, a temporary left", "old whole"},
            "whole:B-RUN": {"whole", "whole, recorded", "whole, a temporary left"},
            "bare": {"bare"},
            "recorded": {"whole, recorded", "interrupted"},
            "unrecorded": set(held) - {"whole, recorded", "interrupted"},
            "look": set(held),
        }
        for expected, names in meets.items():
            with self.subTest(expected):
                self.assertEqual({name for name, judgement in held.items() if rj.meets(judgement, expected)}, names)

    def test_anExpectationItDoesNotKnowIsNoVerdict(self):
        with self.assertRaises(ValueError):
            rj.meets(rj.Judgement("whole"), "fine")


class ServeTest(unittest.TestCase):
    def test_eachRequestIsAnsweredWithItsVerdictFieldsAndLine(self):
        place = Place(self).whole().write("notes.txt", "mine")
        requests = "".join(rj.US.join(fields) + "\n" for fields in [
            ("settled", place.path, place.ledger, "notes.txt"),
            ("settled", place.path, place.ledger),
            ("kill", place.path + "/nowhere", place.ledger),
            ("fine", place.path, place.ledger),
        ])
        answers = io.StringIO()
        rj.serve(io.StringIO(requests), answers)
        lines = [line.split(rj.US) for line in answers.getvalue().splitlines()]
        self.assertEqual(lines[0],
                         ["true", "whole", "B-RUN", "0", "0", "state=whole run=B-RUN leftovers=0 record=0 why="])
        self.assertEqual(lines[1][:5], ["untrue", "torn", "B-RUN", "0", "0"])
        self.assertEqual(lines[2], ["untrue", "absent", "", "0", "0", "state=absent run= leftovers=0 record=0 why="])
        self.assertEqual(lines[3], ["untrue", "unjudged", "", "0", "0", "state=unjudged run= leftovers=0 record=0 "
                                    "why=the judge failed: ValueError(\"no such expectation: 'fine'\")"])
        self.assertEqual(len(lines), 4)

    def test_aDocumentOfAnotherShapeIsAnsweredUnjudgedOnOneLine(self):
        place = Place(self).write(rj.DOCUMENT, '::data[format=json]\n{"id": "B-RUN", "receipts": 7}\n::end\n')
        answered = rj.answer(rj.US.join(("look", place.path, place.ledger)) + "\n").split(rj.US)
        self.assertEqual(answered[:2], ["untrue", "unjudged"])
        self.assertIn("TypeError", answered[5])

    def test_aNameHoldingTheSeparatorOrANewlineKeepsTheAnswerOneLineOfSixFields(self):
        place = Place(self).whole().write("a\x1fb\nc", "planted")
        answered = rj.answer(rj.US.join(("look", place.path, place.ledger)))
        self.assertNotIn("\n", answered)
        self.assertEqual(len(answered.split(rj.US)), 6)


def strace(*lines):
    return [line + "\n" for line in lines]


DRIVE = "/w/drive"


class CountTest(unittest.TestCase):
    def test_aKillPointIsAThreadsNthCallOfAKindThatChangesTheDrive(self):
        log = strace(
            '10 openat(AT_FDCWD</>, "/w/tmp/x", O_RDONLY) = 3</w/tmp/x>',
            '10 openat(AT_FDCWD</>, "/w/drive/Mixes/Delivery/Master.wav", O_RDONLY) = 4',
            '10 openat(AT_FDCWD</>, "/w/drive/Mixes/Delivery/.tessaly-delivering-1/in/Master.wav", O_WRONLY|O_CREAT|O_EXCL, 0600) = 5',
            '10 write(5</w/drive/Mixes/Delivery/.tessaly-delivering-1/in/Master.wav>, "RIFF", 4) = 4',
            '10 write(2</dev/pts/0>, "said", 4) = 4',
            '11 renameat2(7</w/drive/Mixes/Delivery>, "a", 7</w/drive/Mixes/Delivery>, "b", RENAME_EXCHANGE <unfinished ...>',
            '10 renameat2(AT_FDCWD</>, "/w/tmp/a", AT_FDCWD</>, "/w/tmp/b", 0) = 0',
            '11 <... renameat2 resumed>) = 0',
            '10 renameat2(7</w/drive/Mixes/Delivery>, "c", 7</w/drive/Mixes/Delivery>, "d", 0) = 0',
            '12 renameat2(7</w/drive/Mixes/Delivery>, "e", 7</w/drive/Mixes/Delivery>, "f", 0) = 0',
            '10 unlinkat(7</w/drive/Mixes/Delivery>, "g", 0) = 0',
            '10 +++ exited with 0 +++',
            'not a call at all',
        )
        self.assertEqual(rj.kill_points(log, DRIVE),
                         [("openat", 3), ("write", 1), ("renameat2", 1), ("renameat2", 2), ("unlinkat", 1)])

    def test_aPathBesideTheDriveWithTheSameStartIsNotOnIt(self):
        log = strace('10 mkdir("/w/drive2/x", 0777) = 0', '10 mkdir("/w/drive", 0777) = 0',
                     '10 mkdir("/w/drive/x", 0777) = 0')
        self.assertEqual(rj.kill_points(log, DRIVE), [("mkdir", 3)])

    def test_theHeldCallsRunFromTheHoldToTheDocumentsRename(self):
        log = strace(
            '10 mkdir("/w/drive/Mixes", 0777) = 0',
            '10 flock(3</w/state/Tessaly/locks/x>, LOCK_SH) = 0',
            '10 write(5</w/drive/Mixes/a>, "x", 1) = 1',
            '10 flock(3</w/state/Tessaly/locks/x>, LOCK_EX) = 0',
            '10 fsync(5</w/drive/Mixes/Delivery/a>) = 0',
            '10 write(4</w/tmp/b>, "x", 1) = 1',
            '11 renameat2(7</w/drive/Mixes/Delivery>, ".tessaly-x", 7</w/drive/Mixes/Delivery>, "delivery.kelo", 0) = 0',
            '10 unlinkat(7</w/drive/Mixes/Delivery>, ".tessaly-delivering-1", AT_REMOVEDIR) = 0',
        )
        self.assertEqual(rj.held_points(log, DRIVE), [("fsync", 1), ("renameat2", 1)])
        self.assertEqual(rj.held_points(log[:-2], DRIVE), [("fsync", 1)])
        self.assertEqual(rj.held_points(log[:3], DRIVE), [])

    def test_theRoadsSecondMoveInItsPlaceIsCountedOverTheWholeRun(self):
        places = "/w/drive/road/delivery/Road/"
        log = strace(
            'renameat2(AT_FDCWD</>, "/w/state/a", AT_FDCWD</>, "/w/state/b", 0) = 0',
            'renameat2(AT_FDCWD</>, "/w/drive/road/delivery/Road/2026-03-14/delivery.kelo", AT_FDCWD</>, "x", 0) = 0',
            'rename("/w/drive/road/delivery/Road/y", "z") = 0',
            'renameat2(AT_FDCWD</>, "/w/state/c", AT_FDCWD</>, "/w/state/d", 0) = 0',
            'renameat2(AT_FDCWD</>, "/w/drive/road/delivery/Road/2026-03-14/.t", AT_FDCWD</>, "Master.wav", 0) = 0',
        )
        self.assertEqual(rj.road_move(log, places), 4)
        self.assertIsNone(rj.road_move(log[:3], places))


class WaitingTest(unittest.TestCase):
    def test_aCallIsWaitedAtFromItsStartToItsEnd(self):
        cases = [
            ("held back", '10 write(1, "a", 1) = 1\n10 write(1, "b", 1 <unfinished ...>\n', "write", 2, True),
            ("its line not yet whole", '10 write(1, "a", 1) = 1\n10 write(1, "b", 1', "write", 2, True),
            ("ended", '10 write(1, "b", 1 <unfinished ...>\n10 <... write resumed>) = 1\n', "write", 1, False),
            ("another thread's n-th", '10 write(1, "a", 1) = 1\n11 write(1, "b", 1 <unfinished ...>\n', "write", 2, False),
            ("another call", '10 fsync(3 <unfinished ...>\n', "write", 1, False),
            ("not reached", '10 write(1, "a", 1) = 1\n', "write", 2, False),
            ("nothing yet", "", "write", 1, False),
        ]
        for name, log, call, n, expected in cases:
            with self.subTest(name):
                self.assertEqual(rj.waits(log, call, n), expected)

    def test_theWaitEndsWhenTheCallIsHeldOrTheChildIsGone(self):
        folder = tempfile.mkdtemp(dir=work)
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "delay.log")
        child = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"], stdin=subprocess.PIPE)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        with open(log, "w") as out:
            out.write('10 renameat2(7, "a", 7, "b", 0 <unfinished ...>\n')
        self.assertTrue(rj.wait_for_call(log, "renameat2", 1, child.pid))
        child.stdin.close()
        child.wait()
        os.remove(log)
        self.assertFalse(rj.wait_for_call(log, "renameat2", 1, child.pid))


class TallyTest(unittest.TestCase):
    def test_eachKindOfOutcomeIsCountedInTheOrderOfItsBytes(self):
        lines = ["ext4 plain: after kill whole A-RUN\n", "exfat plain: after kill interrupted\n",
                 "ext4 plain: after kill whole A-RUN\n", "ext4 damaged: after recovery old\n", "Ä\n", "road: x\n"]
        self.assertEqual(rj.tally(lines), ["exfat plain: after kill interrupted: 1",
                                           "ext4 damaged: after recovery old: 1",
                                           "ext4 plain: after kill whole A-RUN: 2", "road: x: 1", "Ä: 1"])
        self.assertEqual(rj.tally([]), [])


class RunsTest(unittest.TestCase):
    def test_eachRunsReceiptsCarryItsPrintsBytes(self):
        folder = tempfile.mkdtemp(dir=work)
        self.addCleanup(shutil.rmtree, folder, True)
        for letter, last in (("A", "TV Mix"), ("B", "Radio Edit"), ("C", "Club Mix")):
            os.makedirs(os.path.join(folder, "prints", letter))
            for version in ("Master", "Instrumental", last):
                with open(os.path.join(folder, "prints", letter, version + ".wav"), "wb") as out:
                    out.write((letter + version).encode())
        rj.runs(os.path.join(GOLDEN, "run.json"), folder)
        with open(os.path.join(folder, "B-RUN.json")) as made:
            run = json.load(made)
        self.assertEqual(run["id"], "B-RUN")
        self.assertEqual(run["failures"], {})
        self.assertEqual([(r["version"], r["file"], r["sha256"], r["bytes"]) for r in run["receipts"]],
                         [(v, v + ".wav", sha(("B" + v).encode()), len("B" + v))
                          for v in ("Master", "Instrumental", "Radio Edit")])
        self.assertEqual(run["receipts"][2]["path"], os.path.join(folder, "prints", "B", "Radio Edit.wav"))
        self.assertTrue(all(r["verdict"]["pass"] for r in run["receipts"]))


if __name__ == "__main__":
    unittest.main()
