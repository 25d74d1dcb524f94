# Compares `xbtool dump --json` output with the peer engine's manifest.
# usage: compare_dump.py MANIFEST TABLE DUMP.json [TAG]
# With TAG the dump was taken in that tag's order and only the order is compared.
import base64, datetime, json, sys

manifest, table, dump = sys.argv[1], sys.argv[2], sys.argv[3]
tag = sys.argv[4] if len(sys.argv) > 4 else None
t = next(x for x in json.load(open(manifest, encoding="utf-8"))["tables"] if x["name"] == table)
got = json.load(open(dump, encoding="utf-8"))["rows"]


def big_row(n):
    d0, t0, o0 = datetime.date(2020, 1, 1), datetime.datetime(2024, 1, 1), datetime.date(2022, 1, 1)
    return {
        "recno": n, "deleted": n % 1000 == 0,
        "values": {
            "ID": n, "CODE": "C%09d" % (n * 7919 % 20000), "NAME": ("Položka č. %d" % n).ljust(40),
            "NUM": ((n * 37) % 4001 - 2000) / 4, "N10_3": (n % 100) / 8 - 5, "FLT": (n % 64) / 16,
            "DBL": (n % 50) * 0.5 - 10,
            "DDATE": "" if n % 500 == 0 else (d0 + datetime.timedelta(days=n % 60)).isoformat(),
            "TSTAMP": "" if n % 400 == 0 else (t0 + datetime.timedelta(seconds=(n % 96) * 900)).isoformat(),
            "FLAG": n % 3 == 0, "INUM": (n % 10) * 1000 - 5000, "VC": "v%d" % n,
            "VB": base64.b64encode(bytes([n % 7, 0xA5]) * (n % 7)).decode(),
            "OPTC": None if n % 7 == 0 else ("o%d" % n).ljust(10),
            "OPTD": None if n % 5 == 0 else (o0 + datetime.timedelta(days=n % 28)).isoformat(),
        },
    }


if tag:
    want = next(x for x in t["tags"] if x["name"] == tag)["order"]
    have = [r["recno"] for r in got]
    if have != want:
        sys.exit("%s tag %s: order differs (%d vs %d records)" % (table, tag, len(have), len(want)))
    sys.exit(0)

if t.get("rows") is not None:
    want = [{"recno": r["recno"], "deleted": r["deleted"], "values": r["values"]} for r in t["rows"]]
else:
    want = [big_row(n) for n in range(1, t["header"]["record_count"] + 1)]
    samples = {r["recno"]: r["values"] for r in t["sample_rows"]}
    for r in want:  # the rule and the samples must agree, or the rule was misread here
        if r["recno"] in samples and samples[r["recno"]] != r["values"]:
            sys.exit("row rule misread at %d" % r["recno"])
if len(got) != len(want):
    sys.exit("%s: %d rows, manifest has %d" % (table, len(got), len(want)))
for g, w in zip(got, want):
    if g != w:
        diff = {k: (g["values"].get(k), v) for k, v in w["values"].items() if g["values"].get(k) != v}
        sys.exit("%s record %d differs: %s deleted %s/%s" % (table, w["recno"], diff, g["deleted"], w["deleted"]))
print("%s: %d rows equal" % (table, len(got)))
