"""What scripts/check-remount decides and what it reads: the judge of a place, the kill points
counted from strace's log, the moment a traced child waits at a call, and the tally of what the
places held. The bash keeps the drives, the namespaces and the guardian; every verdict it says is
decided here, and tested on its own (scripts/tests/test_remount_judge.py).

Standard library only: it runs as root on the machine's own /usr/bin/python3 (3.11, Debian 12).

    remount_judge.py serve                      answers judgements, a line for each request line
    remount_judge.py runs TEMPLATE WORK         writes the runs A, B and C the check delivers
    remount_judge.py points LOG DRIVE           the kill points of a run counted in LOG
    remount_judge.py held-points LOG DRIVE      the calls from the hold on the place to its document
    remount_judge.py road-move LOG PLACES       the road's second rename in its place
    remount_judge.py waiting LOG CALL N PID     exit 0 once PID waits at its N-th CALL, 1 once it ended
    remount_judge.py tally FILE                 what the places held, counted
"""

import copy
import hashlib
import json
import os
import re
import sys
import time

DOCUMENT = "delivery.kelo"
RECEIPT = ".receipt.kelo"
# Tessaly's own temporaries in a place: its staging folders and the names it sets aside.
OURS = ".tessaly-"
DATA = "::data[format=json]"
# Separates the fields of a request and of an answer: no name the check gives holds it.
US = "\x1f"


class Judgement:
    """What a place holds. state: whole (its document names exactly the names there, each passed
    print with its receipt's bytes and a receipt document certifying them), torn (a document that
    does not say what is there; why says how), interrupted (no document, a record naming it), bare
    (no document, no record), absent (no place), unjudged (the judge itself failed). run is the
    document's run, leftovers the count of Tessaly's temporaries there, record 1 when a record in
    the ledger names the place (or one does not read)."""

    def __init__(self, state, run="", leftovers=0, record=0, why=""):
        self.state, self.run, self.leftovers, self.record, self.why = state, run, leftovers, record, why

    def line(self):
        """The judgement as the check shows it in its verdicts, on one line."""
        text = f"state={self.state} run={self.run} leftovers={self.leftovers} record={self.record} why={self.why}"
        return text.replace("\n", " ")

    def __eq__(self, other):
        return isinstance(other, Judgement) and self.line() == other.line()

    def __repr__(self):
        return f"Judgement({self.line()!r})"


def block(path):
    """The JSON data block of the document at PATH; ValueError when it has none or it does not read."""
    with open(path, "rb") as document:
        text = document.read().decode("utf-8", "replace")
    start = text.find(DATA)
    if start < 0:
        raise ValueError("no data block in " + os.path.basename(path))
    body = text[start + len(DATA):]
    return json.loads(body[:body.find("\n::")])


def digest(path):
    hasher = hashlib.sha256()
    with open(path, "rb") as data:
        for chunk in iter(lambda: data.read(1 << 20), b""):
            hasher.update(chunk)
    return hasher.hexdigest()


def recorded(place, ledger):
    """1 when a record in LEDGER names PLACE, or one there does not read (it may name it)."""
    record = 0
    if os.path.isdir(ledger):
        for name in os.listdir(ledger):
            if name.endswith(".json") and not name.startswith("."):
                try:
                    with open(os.path.join(ledger, name)) as entry:
                        record |= json.load(entry).get("place") == place
                except ValueError:
                    record = 1
    return record


def judge(place, ledger, ignored=frozenset()):
    """What PLACE holds, with LEDGER the folder of the delivery records; IGNORED are names a person
    put there that no document lists (left out of the comparison)."""
    record = recorded(place, ledger)
    if not os.path.isdir(place):
        return Judgement("absent", record=record)
    names = set(os.listdir(place))
    leftovers = sum(1 for name in names if name.startswith(OURS))
    names = {name for name in names if not name.startswith(OURS)} - set(ignored)
    if DOCUMENT not in names:
        return Judgement("interrupted" if record else "bare", leftovers=leftovers, record=record)
    run, why = "", ""
    try:
        listed = block(os.path.join(place, DOCUMENT))
        run, expected = listed["id"], {DOCUMENT}
        for receipt in listed["receipts"]:
            if not receipt["verdict"]["pass"]:
                continue
            name = os.path.basename(receipt["file"])
            expected |= {name, name + RECEIPT}
            if name in names and digest(os.path.join(place, name)) != receipt["sha256"]:
                why += f"'{name}' has other bytes than its receipt; "
            document = os.path.join(place, name + RECEIPT)
            if os.path.isfile(document) and block(document)["sha256"] != receipt["sha256"]:
                why += f"the receipt document of '{name}' certifies other bytes; "
        if names != expected:
            why += f"names {sorted(names - expected)} not listed, {sorted(expected - names)} missing; "
    except (ValueError, KeyError, OSError) as error:
        why += f"the document does not read: {error}; "
    return Judgement("torn" if why else "whole", run, leftovers, record, why)


def meets(judgement, expected):
    """True when JUDGEMENT is what the check expects at that point:
    kill        right after a kill: whole, or interrupted with its record (a present document true)
    settled     after a recovery or a delivery: whole, no record left and none of Tessaly's temporaries
    settled:RUN settled, and the delivery of run RUN
    whole       whole (a record or temporaries may remain)
    whole:RUN   whole, and the delivery of run RUN
    bare        no document and no record: a refusal left nothing of its own
    recorded    a record still names the place
    unrecorded  no record names the place
    look        anything: only looked at"""
    expected, _, run = expected.partition(":")
    if run and judgement.run != run:
        return False
    if expected == "kill":
        return judgement.state in ("whole", "interrupted")
    if expected == "settled":
        return judgement.state == "whole" and judgement.record == 0 and judgement.leftovers == 0
    if expected == "whole":
        return judgement.state == "whole"
    if expected == "bare":
        return judgement.state == "bare"
    if expected == "recorded":
        return judgement.record == 1
    if expected == "unrecorded":
        return judgement.record == 0
    if expected == "look":
        return True
    raise ValueError(f"no such expectation: {expected!r}")


def answer(request):
    """The answer to one request line, EXPECTED, PLACE, LEDGER and the names to leave out apart by
    US: true or untrue, the judgement's state, run, leftovers and record, and its line, apart by US.
    A judgement that fails is answered unjudged, and untrue."""
    expected, place, ledger, *ignored = request.rstrip("\n").split(US)
    try:
        judgement = judge(place, ledger, set(ignored))
        verdict = meets(judgement, expected)
    except Exception as error:
        judgement, verdict = Judgement("unjudged", why=f"the judge failed: {error!r}"), False
    fields = ["true" if verdict else "untrue", judgement.state, judgement.run,
              str(judgement.leftovers), str(judgement.record), judgement.line()]
    return US.join(field.replace(US, " ") for field in fields)


def serve(requests, answers):
    """One judge for the whole check: a new interpreter for each of its hundreds of judgements cost
    a sixth of it."""
    for request in requests:
        answers.write(answer(request) + "\n")
        answers.flush()


def runs(template, work):
    """Runs A, B and C as the child delivers them, each from the prints in WORK/prints/<letter>,
    written to WORK/<letter>-RUN.json."""
    with open(template) as source:
        model = json.load(source)
    for letter, started, last in (("A", "2026-03-14T09:20:11Z", "TV Mix"),
                                  ("B", "2026-03-14T22:05:40Z", "Radio Edit"),
                                  ("C", "2026-03-15T08:12:03Z", "Club Mix")):
        run = copy.deepcopy(model)
        run.update(id=letter + "-RUN", directory=os.path.join(work, "prints", letter), failures={},
                   startedAt=started, receipts=[])
        for version in ("Master", "Instrumental", last):
            name = version + ".wav"
            path = os.path.join(run["directory"], name)
            with open(path, "rb") as data:
                content = data.read()
            receipt = copy.deepcopy(model["receipts"][0])
            receipt.update(file=name, path=path, version=version, sha256=hashlib.sha256(content).hexdigest(),
                           bytes=len(content))
            run["receipts"].append(receipt)
        with open(os.path.join(work, letter + "-RUN.json"), "w") as out:
            json.dump(run, out)


# A line of `strace -f -y -o LOG`: the thread, the call and its arguments onward.
CALL = re.compile(r"(\d+) +(\w+)\((.*)")


def calls(lines):
    """Each call's start in a strace log as (thread, call, rest, its number among that thread's
    calls of that kind): strace counts each thread's calls apart, and so do the kills."""
    seen = {}
    for line in lines:
        match = CALL.match(line)
        if not match or "resumed>" in line:
            continue
        thread, call, rest = match.groups()
        counted = seen.setdefault(thread, {})
        counted[call] = counted.get(call, 0) + 1
        yield thread, call, rest, counted[call]


def reaches(rest, drive):
    """True when a call's arguments reach into DRIVE (a path under it, or a descriptor on it)."""
    return drive + "/" in rest or drive + ">" in rest


def kill_points(lines, drive):
    """The steps of a run that change DRIVE, as (call, n): every traced call reaching into it, an open
    only where it makes a file. The delivery hands work that may hang on a drive to threads of its
    own: a point is a thread's n-th call of a kind, listed once whichever thread made it."""
    points = []
    for _, call, rest, n in calls(lines):
        if not reaches(rest, drive):
            continue
        if call in ("open", "openat") and "O_CREAT" not in rest:
            continue
        if (call, n) not in points:
            points.append((call, n))
    return points


def held_points(lines, drive):
    """The calls reaching into DRIVE from the hold on the place (the exclusive lock in locks/) to the
    rename of its document, as (call, n); to the last of them when the document never went in."""
    points, held, last = [], False, None
    for _, call, rest, n in calls(lines):
        if call == "flock" and "/locks/" in rest and "LOCK_EX" in rest:
            held = True
        if not held or not reaches(rest, drive):
            continue
        if (call, n) not in points:
            points.append((call, n))
        if call.startswith("rename") and DOCUMENT in rest:
            last = len(points)
    return points[:last]


def road_move(lines, places):
    """The number of the road's renameat2 (counted over the whole run, as strace's `when` counts)
    that is its second move in PLACES: the replaced document has left and the new prints go in.
    None when it made fewer than two there."""
    moves, seen = [], 0
    for line in lines:
        if not line.startswith("renameat2("):
            continue
        seen += 1
        if places in line:
            moves.append(seen)
    return moves[1] if len(moves) > 1 else None


def waits(text, call, n):
    """True when a thread in the strace log TEXT has started its N-th CALL and not ended it (the
    call held back): its line ends unfinished or is not yet whole."""
    counts, waiting = {}, set()
    for line in text.splitlines(keepends=True):
        match = re.match(r"(\d+) +(<\.\.\. )?(\w+)", line)
        if not match:
            continue
        thread, resumed, name = match.groups()
        if name != call:
            continue
        if resumed:
            waiting.discard(thread)
            continue
        counts[thread] = counts.get(thread, 0) + 1
        if counts[thread] == n and (not line.endswith("\n") or line.rstrip().endswith("<unfinished ...>")):
            waiting.add(thread)
    return bool(waiting)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def wait_for_call(log, call, n, pid, pause=0.02):
    """Until PID waits at its N-th CALL as LOG shows it (True), or has ended (False)."""
    while True:
        text = ""
        if os.path.exists(log):
            with open(log, errors="replace") as traced:
                text = traced.read()
        if waits(text, call, n):
            return True
        if not alive(pid):
            return False
        time.sleep(pause)


def tally(lines):
    """What the places held after each kind of step, counted: "what: n" lines in the order of their
    bytes."""
    counts = {}
    for line in lines:
        line = line.rstrip("\n")
        counts[line] = counts.get(line, 0) + 1
    return [f"{line}: {counts[line]}" for line in sorted(counts, key=lambda text: text.encode())]


def main(arguments):
    command, *rest = arguments or [""]
    if command == "serve":
        serve(sys.stdin, sys.stdout)
    elif command == "runs":
        runs(*rest)
    elif command in ("points", "held-points"):
        log, drive = rest
        with open(log, errors="replace") as traced:
            found = (kill_points if command == "points" else held_points)(traced, drive)
        for call, n in found:
            print(call, n)
    elif command == "road-move":
        log, places = rest
        with open(log, errors="replace") as traced:
            move = road_move(traced, places)
        print("" if move is None else move)
    elif command == "waiting":
        log, call, n, pid = rest
        return 0 if wait_for_call(log, call, int(n), int(pid)) else 1
    elif command == "tally":
        with open(rest[0]) as counted:
            for line in tally(counted):
                print(line)
    else:
        print(f"remount_judge.py: no such command {command!r}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
