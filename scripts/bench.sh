#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (optimised, no sanitizers) and runs them, each one
# several times in random order, then prints the table of medians that the README's
# "Performance" section shows. The raw results stay in build-bench/bench-*.json.
#   KVXIO_BENCH_REPETITIONS  runs of each benchmark (default 9)
#   KVXIO_BENCH_FILTER       regular expression of the benchmarks to run (default: all)
#   KVXIO_JOBS               build jobs
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${KVXIO_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVXIO_BENCH=ON -DKVXIO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${KVXIO_JOBS:-$(nproc)}" --target kvxio_bench kvxio_bench_exports

results=()
for program in kvxio_bench kvxio_bench_exports; do
  out="$BUILD/bench-$program.json"
  "$BUILD/bench/$program" --benchmark_repetitions="${KVXIO_BENCH_REPETITIONS:-9}" \
    --benchmark_min_time=0.5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_filter="${KVXIO_BENCH_FILTER:-.}" \
    --benchmark_out="$out" --benchmark_out_format=json >"$BUILD/bench-$program.log" 2>&1
  results+=("$out")
done

python3 - "${results[@]}" <<'PY'
import json, sys

# Row order and what each benchmark measures.
rows = [
    ("BM_FacadeRead64Words", "64-word register read (one burst piece) through the facade and the carrier"),
    ("BM_CarrierRead64Words", "the same read through the carrier alone"),
    ("BM_TransportRead64Words", "the simulated transport alone for that exchange"),
    ("BM_FacadeWriteWord", "one-word register write through the facade and the carrier"),
    ("BM_CarrierWriteWord", "the same write through the carrier alone"),
    ("BM_TransportWriteWord", "the simulated transport alone for that exchange"),
    ("BM_CarrierApRead64KiB", "64 KiB AP-table read through the carrier's long form (256 pieces)"),
    ("BM_TransportCarrierApRead64KiB", "the simulated transport alone for those frames"),
    ("BM_CarrierApWrite64KiB", "64 KiB AP-table write through the carrier's long form (256 pieces)"),
    ("BM_TransportCarrierApWrite64KiB", "the simulated transport alone for those frames"),
    ("BM_V2ApRead64KiB", "64 KiB AP-table read through the version-2 long form (33 pieces, header and finish)"),
    ("BM_TransportV2ApRead64KiB", "the simulated transport alone for those frames"),
    ("BM_V2ApWrite64KiB", "64 KiB AP-table write through the version-2 long form (33 pieces, header and finish)"),
    ("BM_TransportV2ApWrite64KiB", "the simulated transport alone for those frames"),
    ("BM_ExportDeviceCommand", "device-command round trip through the exports (AT_Audio_Get_ADC_VolumeGain)"),
    ("BM_ExportReadLbus", "one-word register read through the exports (readLbus)"),
    ("BM_ImageCheck4MiB", "reading and checking a 4 MiB upgrade image"),
    ("BM_Sha256Of4MiB", "QCryptographicHash SHA-256 of the same 4 MiB"),
    ("BM_DeviceCommandFrame/8", "device-command frame with its LRC, 8-byte data block"),
    ("BM_DeviceCommandFrame/200", "device-command frame with its LRC, 200-byte data block"),
    ("BM_RecorderHexDump4KiB", "trace recorder's entry and hex dump of 4 KiB"),
    ("BM_Comm32PtyEcho1MiB/process_time/real_time", "1 MiB through the comm driver over a pty to an echoing peer and back (real clock, whole-process CPU)"),
    ("BM_BarePtyEcho1MiB/process_time/real_time", "the same on the same pty without a driver: 16-byte writes, 2048-byte reads"),
    ("BM_SerialPortPtyEcho1MiB/process_time/real_time", "the same 1 MiB through the serial COM port (over the comm driver)"),
    ("BM_SerialKvxPortPtyEcho1MiB/process_time/real_time", "the same 1 MiB through the serial-library port (1 KiB writes)"),
    ("BM_Comm32IdleSecond/iterations:1/process_time/real_time", "an open comm driver on a silent line for 1 s of real time"),
    ("BM_ScriptParse10kLines", "parsing a generated 10,000-line register script"),
    ("BM_BridgeConsoleReadWord", "one-word register read through the bridge console (\"p\" and its answer)"),
    ("BM_CompileBridgeReadPattern", "one compile of the bridge console's read pattern"),
    ("BM_ScriptRun1000Writes", "running a parsed script of 1,000 kvq_outl on the facade over the simulated bridge"),
    ("BM_ScriptRun1000Reads", "running a parsed script of 1,000 kvq_inl on the facade over the simulated bridge"),
    ("BM_DeviceSave1000Writes", "the device document running a loaded list of 1,000 kvq_outl, no report callback"),
    ("BM_DeviceSave1000WritesReported", "the same with a report callback answering 1 (a JSON report per step)"),
]

medians, errors, single = {}, {}, {}
for path in sys.argv[1:]:
    with open(path) as f:
        content = f.read()
    # A program whose benchmarks the filter leaves out writes nothing.
    if not content.strip():
        continue
    for b in json.loads(content)["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "failed")
        elif b.get("aggregate_name") == "median":
            medians[name] = b
        elif b.get("run_type") == "iteration":
            single[name] = b
# One repetition gives no aggregates: its one run stands for the median.
for name, b in single.items():
    medians.setdefault(name, b)
if not medians and not errors:
    sys.exit("no benchmark results")

def ns(b):
    return b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]

def text(t):
    for unit, scale in (("ms", 1e6), ("us", 1e3)):
        if t >= scale:
            return f"{t / scale:.2f} {unit}"
    return f"{t:.0f} ns"

transport = {"BM_FacadeRead64Words": "BM_TransportRead64Words", "BM_CarrierRead64Words": "BM_TransportRead64Words",
             "BM_FacadeWriteWord": "BM_TransportWriteWord", "BM_CarrierWriteWord": "BM_TransportWriteWord"}
# AP-table transfers: their time as a multiple of the transport's for the same frames.
ap_transport = {n: n.replace("BM_", "BM_Transport", 1) for n in
                ("BM_CarrierApRead64KiB", "BM_CarrierApWrite64KiB", "BM_V2ApRead64KiB", "BM_V2ApWrite64KiB")}

def note(name):
    b = medians[name]
    parts = []
    if name in transport and transport[name] in medians:
        parts.append(f"library's own share {text(max(ns(b) - ns(medians[transport[name]]), 0))}")
    if name in ap_transport and ap_transport[name] in medians:
        parts.append(f"{ns(b) / ns(medians[ap_transport[name]]):.2f} x the transport (target at most 1.5)")
    if "lib_allocs/frame" in b:
        parts.append(f"library heap allocations per frame {max(b['lib_allocs/frame'], 0.0):.2f}")
    if "lib_allocs/call" in b:
        parts.append(f"library heap allocations per call {max(b['lib_allocs/call'], 0.0):.2f}")
    if name == "BM_BridgeConsoleReadWord" and "BM_CompileBridgeReadPattern" in medians:
        parts.append(f"{ns(b) / ns(medians['BM_CompileBridgeReadPattern']):.2f} x one compile of its pattern (target below 0.5)")
    if name == "BM_ImageCheck4MiB" and "BM_Sha256Of4MiB" in medians:
        parts.append(f"{ns(b) / ns(medians['BM_Sha256Of4MiB']):.2f} x the bare hash (target at most 1.3)")
    if b.get("lines"):
        parts.append(f"{ns(b) / b['lines'] / 1e3:.2f} us per line")
    if name == "BM_DeviceSave1000WritesReported" and b.get("bare_ns/call"):
        parts.append(f"engine's own cost per command with its report {b['engine_ns/cmd']:.0f} ns "
                     f"(reported only; bare one-word call {b['bare_ns/call']:.0f} ns)")
    elif "engine_ns/cmd" in b and b.get("bare_ns/call"):
        engine, bare = b["engine_ns/cmd"], b["bare_ns/call"]
        cost = f"{engine:.0f} ns" if engine >= 0 else f"below the noise ({engine:.0f} ns measured)"
        parts.append(f"engine's own cost per command {cost}, {100 * max(engine, 0) / bare:.0f}% of the "
                     f"bare one-word call ({bare:.0f} ns; target at most 20%)")
    if "cpu_ns_per_byte" in b:
        parts.append(f"{b['cpu_ns_per_byte']:.0f} ns CPU per byte")
        bare = medians.get("BM_BarePtyEcho1MiB/process_time/real_time")
        if name.startswith(("BM_Comm32", "BM_Serial")) and bare and bare.get("cpu_ns_per_byte"):
            parts.append(f"{b['cpu_ns_per_byte'] / bare['cpu_ns_per_byte']:.2f} x the bare loop's CPU per byte (target at most 2)")
    if name.startswith("BM_Comm32IdleSecond"):
        parts.append("target under 1 ms")
    if "bytes_per_second" in b:
        parts.append(f"{b['bytes_per_second'] / 2**20:.0f} MiB/s")
    return "; ".join(parts)

known = [n for n, _ in rows]
rows += [(n, "") for n in list(medians) + list(errors) if n not in known]
print("| Benchmark | Measures | Median CPU time | Notes |")
print("|---|---|---:|---|")
status = 0
for name, what in rows:
    if name in errors:
        print(f"| {name} | {what} | failed | {errors[name]} |")
        status = 1
    elif name in medians:
        print(f"| {name} | {what} | {text(ns(medians[name]))} | {note(name)} |")
sys.exit(status)
PY
