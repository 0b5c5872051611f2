#!/usr/bin/python3
"""A grouped plot seen from outside. Every tree fragment is XML that xml.etree reads, its text is JSON that
Python's json reads, and a group renamed to a name with quotes, markup characters and backslashes shows that
name unchanged. Settings saved on dev1234 hold "${dev}" and "${tab}"; loaded on dev99 with versions 3 and 4
they give the groups and signals the saved entries name, with the serial and owner put in, the signals of
unlisted nodes left out, and version 3's " (type)" added to a name without it.
Usage: check_signal_groups.py <kelvor_group_settings>"""
import json
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NAMES = ['Say "hi"', "a<b & c>d", "back\\slash", "tab\there {x}", "<![CDATA[", "&amp; as typed", "plain"]


def check_trees(tool):
    out = subprocess.run([tool, "trees", *NAMES], capture_output=True, text=True, check=True).stdout
    fragments = out.split("<<next>>\n")[:-1]
    assert len(fragments) == len(NAMES), out
    for name, fragment in zip(NAMES, fragments):
        data = ET.fromstring(fragment)
        assert data.tag == "data" and data.get("type") == "tree", fragment
        assert data.get("childid") == "tab1signalgroupsgrouptree", fragment
        tree = json.loads(data.text)
        titles = [entry["title"] for entry in tree["children"]]
        shown = name if name != "&amp; as typed" else "& as typed"  # an entity the user typed reads as one
        assert titles[0] == shown, (name, titles)
        assert tree["children"][0]["path"] == shown
        assert titles[-2:] == ["[Drop signal here for new group]", "[Drop signal/group here to remove]"]
        signal = tree["children"][0]["children"][0]
        assert signal["path"] == "/dev1234/auxins/0/sample.v" and signal["select"] is True, signal


def groups_of(root):
    return [(g.findtext("type"), g.findtext("name"),
             [(s.findtext("name"), s.findtext("active"), s.findtext("alias")) for s in g.find("signals")])
            for g in root.find("groups")]


def check_settings(tool, version):
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run([tool, "settings", str(version), folder], capture_output=True, text=True,
                             check=True).stdout
        loaded = json.loads(out)
        saved = groups_of(ET.parse(f"{folder}/saved.xml").getroot())
        resaved = groups_of(ET.parse(f"{folder}/resaved.xml").getroot())
    names = [name for _, name, _ in saved]
    assert names == ["Inputs of ${dev}", "Demod (A)"], names
    for _, _, signals in saved:
        for signal, _, _ in signals:
            assert "dev1234" not in signal and "tab1" not in signal, signal
            assert signal.startswith("/${dev}/") or signal.startswith("/module/${tab}/"), signal

    expected = []
    for kind, name, signals in saved:
        name = name.replace("${dev}", "dev99")
        if version < 4 and f" ({kind})" not in name:
            name += f" ({kind})"
        kept = []
        for text, active, alias in signals:
            node = re.sub(r"module/\$\{tab\}/.*?/", "", text, count=1, flags=re.I)
            node = re.sub(r"\..*", "", node, count=1).replace("${dev}", "dev99").lower()
            if node in loaded["available"]:
                text = text.replace("${dev}", "dev99").replace("${tab}", loaded["owner"])
                kept.append({"name": text, "active": active == "true", "alias": alias})
        expected.append({"name": name, "signals": kept})
    assert loaded["groups"] == expected, (loaded["groups"], expected)
    # Saving the loaded plot writes the placeholders again; the unlisted signal is gone.
    assert [n for _, n, _ in resaved] == [n.replace("dev1234", "${dev}").replace("dev99", "${dev}")
                                         for n in (g["name"] for g in expected)], resaved
    assert sum(len(s) for _, _, s in resaved) == sum(len(g["signals"]) for g in expected)
    assert sum(len(g["signals"]) for g in expected) == 2, "auxins/1 is not listed on dev99"


def main():
    tool = sys.argv[1]
    check_trees(tool)
    for version in (3, 4):
        check_settings(tool, version)
    print("signal groups: trees and settings check out")


if __name__ == "__main__":
    main()
