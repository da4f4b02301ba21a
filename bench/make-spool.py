#!/usr/bin/python3
# A spool of COUNT records as the library writes them (15 header lines,
# then a 430-byte body), named in send order, for the spool benchmarks.
#   bench/make-spool.py DIR COUNT
import os, sys
spool, count = sys.argv[1], int(sys.argv[2])
head = "".join(f"{k}: {v}\n" for k, v in [
    ("record_format_version", "1"), ("classification", "power/battery/low"),
    ("severity", "2"), ("payload_format_version", "1"),
    ("event_id", "0123456789abcdef0123456789abcdef"), ("creation_time", "2026-05-01T12:34:56Z"),
    ("machine_id", "0123456789abcdef0123456789abcdef"), ("host_name", "bench-host"),
    ("kernel_release", "6.1.0-13-amd64"), ("kernel_version", "#1 SMP PREEMPT_DYNAMIC Debian"),
    ("architecture", "x86_64"), ("os_name", "Debian GNU/Linux 12 (bookworm)"),
    ("system_vendor", "QEMU"), ("product_name", "Standard PC"), ("cpu_model", "AMD EPYC")])
body = ("battery at 5 percent; " * 20)[:430]
for i in range(count):
    name = "20260501T%02d%02d%02d.%09dZ-%032x" % (i // 3600 % 24, i // 60 % 60, i % 60, i, i)
    with open(os.path.join(spool, name), "w") as f:
        f.write(head + body)
