# Checks a last_run_report.json: the members in their order, the work-RAM
# windows, and optional expectations given as name=value arguments.
#   python3 report_check.py REPORT [wram=FILE] [reason=TEXT] [fatal=TEXT|none]
#                           [frames=A,B] [game=TEXT] [version=TEXT] [sdl=X.Y.Z]
import json, sys

ORDER = ["reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "fatal", "seh", "status", "cpu",
         "wram", "zoveve_stack", "stack_balance", "stack_balance_disabled", "unresolved_abandons", "dispatch_log",
         "ppu_frames", "wram_probes", "dma_events", "trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire",
         "threads"]
WINDOWS = [("GameMode_0100", 0x100, 16), ("DP_0080", 0x80, 32), ("DP_low_0000", 0, 32), ("sprite_type_009E", 0x9E, 12),
           ("sprite_status_14C8", 0x14C8, 12), ("player_state_1925", 0x1925, 32), ("init_sig_7F8000", 0x18000, 4)]

# Members every report has, with the members they hold.
REQUIRED = {"reason": None, "timestamp": None, "build": ["game", "version", "pe_timestamp"],
            "os": ["platform", "version", "arch", "cpu_brand"],
            "sdl": ["compiled", "linked", "video_driver", "audio_driver"], "modules": None,
            "breadcrumbs": None, "wram": None, "threads": None}

def main():
    with open(sys.argv[1]) as f:
        report = json.load(f)
    keys = list(report.keys())
    expected = [k for k in ORDER if k in keys]
    assert keys == expected, "member order %s" % keys
    for k, inner in REQUIRED.items():
        assert k in report, "no member " + k
        for m in inner or []:
            assert m in report[k], "no member %s.%s" % (k, m)
    for m in ("platform", "version", "arch"):
        assert report["os"][m], "empty os." + m
    assert [w for w in report["wram"]] == [w[0] for w in WINDOWS], report["wram"].keys()
    for name, _, size in WINDOWS:
        assert len(report["wram"][name]) == size, name
    assert any(m["path"] == "(main)" for m in report["modules"]), "no (main) module"
    for arg in sys.argv[2:]:
        k, v = arg.split("=", 1)
        if k == "wram":
            ram = open(v, "rb").read()
            for name, at, size in WINDOWS:
                assert report["wram"][name] == list(ram[at:at + size]), name
        elif k == "reason":
            assert report["reason"] == v, report["reason"]
        elif k == "fatal":
            if v == "none":
                assert "fatal" not in report
            else:
                assert report.get("fatal") == v, report.get("fatal")
        elif k in ("game", "version"):
            assert report["build"][k] == v, report["build"]
        elif k == "sdl":
            assert report["sdl"]["compiled"] == v and report["sdl"]["linked"] == v, report["sdl"]
        elif k == "frames":
            assert report["zoveve_stack"]["frames"] == ([] if v == "" else v.split(",")), report["zoveve_stack"]
        else:
            raise SystemExit("unknown check " + k)
    print("report ok")

main()
