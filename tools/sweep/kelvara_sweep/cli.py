"""kelvara-sweep's command line: check the sweep file, lay out the points,
hand one task a point to Dask (a LocalCluster on this machine, or the
scheduler given), save each result as it arrives and collate at the end.
Dask schedules, places and moves the tasks; this program only submits them
and collects what comes back."""
import argparse
import ipaddress
import logging
import os
import shutil
import signal
import sys
import tempfile
import time
import uuid
from urllib.parse import urlparse

from . import board_check, board_run, designs, metrics, outputs, robustness
from .progress import Progress
from .sweep_file import Board, SweepFileError, parse

VERSION = os.environ.get("KELVARA_VERSION", "0")
EPILOG = """exit status: 0 every point ran and passed, 1 a point failed, timed out or was lost,
2 the sweep file or the command line was refused (before any run), 130 interrupted by
Ctrl-C, 143 by SIGTERM (what finished is kept: run again with --resume).
Sweep files, metrics and output: docs/sweeps.md."""


def arguments(argv, defaults):
    parser = argparse.ArgumentParser(
        prog="kelvara-sweep", epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Runs one kelvara-vb board run per point of a sweep file (TOML) on a Dask cluster and "
                    "writes sweep.csv, sweep.h5, report.json and PNG plots into --out.")
    parser.add_argument("file", metavar="FILE", help="the sweep file (TOML)")
    parser.add_argument("--out", metavar="DIR", help="output folder (required unless --check)")
    parser.add_argument("--workers", metavar="N", type=int, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: all cores, %(default)s here)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT|tls://HOST:PORT",
                        help="an existing Dask scheduler instead of a LocalCluster")
    parser.add_argument("--tls-ca-file", metavar="PEM", help="with tls://: the certificate authority")
    parser.add_argument("--tls-cert", metavar="PEM", help="with tls://: this client's certificate")
    parser.add_argument("--tls-key", metavar="PEM", help="with tls://: this client's private key")
    parser.add_argument("--resume", action="store_true", help="go on with the sweep in --out: run only the missing points")
    parser.add_argument("--check", action="store_true", help="check the sweep file, print its points and exit")
    parser.add_argument("--list-metrics", action="store_true", help="print the metrics and exit")
    parser.add_argument("--board", metavar="PATH", default=defaults["program"], help="kelvara-vb (default %(default)s)")
    parser.add_argument("--elf", metavar="PATH", default=defaults["elf"], help="firmware image (default %(default)s)")
    parser.add_argument("--version", action="version", version=f"kelvara-sweep {VERSION}")
    if "--list-metrics" in argv:
        for name, (need, worse, meaning) in metrics.TABLE.items():
            print(f"{name:32} worse {worse:4}  {meaning}" + (f" (needs {metrics.NEEDS[need]})" if need else ""))
        print(f"{'NAME_peak_UNIT, NAME_of_rating':32} worse high  every item of the drive summary's "
              "worst-vs-rating line (armature, field, bus, speed), with every run")
        sys.exit(0)
    options = parser.parse_args(argv)
    if not options.check and not options.out:
        parser.error("--out DIR is required (or --check)")
    if options.workers is not None and options.workers < 1:
        parser.error(f"--workers {options.workers}: at least 1")
    if options.scheduler:
        scheme = urlparse(options.scheduler).scheme
        if scheme not in ("tcp", "tls"):
            parser.error(f"--scheduler {options.scheduler}: expects tcp://HOST:PORT or tls://HOST:PORT")
        if any((options.tls_ca_file, options.tls_cert, options.tls_key)) and scheme != "tls":
            parser.error("--tls-* options need a tls:// scheduler")
    return options


def _warn_plain_tcp(address):
    host = urlparse(address).hostname or ""
    try:
        loopback = host == "localhost" or ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = False
    if not loopback:
        print(f"kelvara-sweep: warning: {address} is plain TCP: whoever reaches that scheduler runs any code on "
              "its workers; use tls:// with certificates beyond a trusted network", file=sys.stderr)


def _tasks(sweep, board, points, todo):
    run = {"scenarios": sweep.scenarios, "cycle": sweep.cycle, "time": sweep.time, "timeout": sweep.timeout,
           "allow": sweep.allow}
    tasks = []
    for index in todo:
        point = points[index]
        seed = sweep.seed + index
        firmware = [(q.name, point[q.column]) for q in sweep.quantities if q.kind == "firmware"]
        inputs = robustness.script(seed, sweep.time, sweep.inputs, sweep.rate) if sweep.robustness else ""
        tasks.append({
            "index": index, "seed": seed, "values": point, "program": board.program, "elf": board.elf,
            "run": run, "params": {q.name: point[q.column] for q in sweep.quantities if q.kind == "param"},
            "script": board_run.point_script(sweep.set_at, firmware, index, inputs),
            "windows": sweep.windows, "metrics": sweep.metrics,
        })
    return tasks


def _lost(task, error):
    return {"index": task["index"], "seed": task["seed"], "values": task["values"], "worker": "",
            "status": "lost", "exit_status": None, "hazards": "unknown", "figures": {}, "notes": [],
            "message": f"the cluster lost the task: {type(error).__name__}: {error}", "wall_s": 0.0, "board_s": 0.0}


class _Cluster:
    """A client on a LocalCluster of this machine or on the given scheduler."""

    def __init__(self, options):
        import cloudpickle
        from dask.distributed import Client, LocalCluster
        import kelvara_sweep
        # The workers of another machine need no copy of this program: the task
        # function travels with the task (Dask looks for the function's own
        # module among those registered, cloudpickle for its package).
        cloudpickle.register_pickle_by_value(kelvara_sweep)
        cloudpickle.register_pickle_by_value(board_run)
        self.cluster = None
        self.space = None
        if options.scheduler:
            security = None
            if urlparse(options.scheduler).scheme == "tls" and (options.tls_ca_file or options.tls_cert):
                from distributed.security import Security
                security = Security(tls_ca_file=options.tls_ca_file, tls_client_cert=options.tls_cert,
                                    tls_client_key=options.tls_key, require_encryption=True)
            if urlparse(options.scheduler).scheme == "tcp":
                _warn_plain_tcp(options.scheduler)
            self.client = Client(options.scheduler, security=security, timeout=30)
        else:
            self.space = tempfile.mkdtemp(prefix="kelvara-sweep-dask-")
            # The worker processes start with Ctrl-C ignored: it is this
            # program's to handle (keep what finished, close the cluster).
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                # The scheduler and its dashboard listen on this machine only.
                self.cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                                            host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                            local_directory=self.space, silence_logs=logging.ERROR)
            finally:
                signal.signal(signal.SIGINT, previous)
            self.client = Client(self.cluster)

    def close(self):
        try:
            self.client.close()
            if self.cluster:
                self.cluster.close()
        finally:
            if self.space:
                shutil.rmtree(self.space, ignore_errors=True)


def _running(client):
    """Tasks running now: those a worker holds, up to its threads (the rest wait there)."""
    try:
        threads = client.nthreads()
        return sum(min(len(keys), threads.get(worker, 1)) for worker, keys in client.processing().items())
    except Exception:  # the count is only for the progress bar
        return 0


class _Terminated(KeyboardInterrupt):
    """SIGTERM (a batch system's stop, kill): handled as Ctrl-C is."""


def _on_terminate(signum, frame):
    raise _Terminated()


def run(argv, defaults):
    options = arguments(argv, defaults)
    signal.signal(signal.SIGTERM, _on_terminate)
    board = Board(program=options.board, elf=options.elf, scenarios=defaults["scenarios"], cycles=defaults["cycles"])
    for path, what in ((board.program, "--board"), (board.elf, "--elf")):
        if not os.path.isfile(path):
            print(f"kelvara-sweep: {what} {path}: no such file (build with make build)", file=sys.stderr)
            return 2
    try:
        with open(options.file) as f:
            text = f.read()
    except OSError as error:
        print(f"kelvara-sweep: cannot read {options.file}: {error.strerror}", file=sys.stderr)
        return 2
    try:
        sweep = parse(options.file, text, board_check.parameter_names(board.program), board)
        board_check.check(sweep, board)
    except SweepFileError as error:
        print(error, file=sys.stderr)
        return 2
    points = designs.points(sweep)
    if options.check:
        print(f"{options.file}: {len(points)} points ({sweep.design}), varying "
              + ", ".join(sweep.varied_columns) + "; metrics " + ", ".join(sweep.metrics))
        return 0
    fresh = not os.path.exists(os.path.join(options.out, outputs.SWEEP_COPY))
    try:
        done = outputs.prepare(options.out, sweep, options.resume)
    except outputs.OutputError as error:
        print(f"kelvara-sweep: {error}", file=sys.stderr)
        return 2
    todo = [i for i in range(len(points)) if i not in done]
    if options.resume:
        print(f"kelvara-sweep: resuming: {len(done)} of {len(points)} points done, {len(todo)} to run", file=sys.stderr)
    tasks = _tasks(sweep, board, points, todo)
    interrupted = False
    terminated = False
    failed = 0
    progress = Progress(len(points), len(done))
    started = time.monotonic()
    cluster = None
    try:
        if tasks:
            from dask.distributed import as_completed
            try:
                cluster = _Cluster(options)
            except (OSError, TypeError, ValueError) as error:  # unreachable, or TLS without its settings
                hint = (" (tls:// needs --tls-ca-file, --tls-cert and --tls-key, or Dask's distributed.comm.tls "
                        "settings)" if "tls" in str(error).lower() or "ssl" in str(error).lower() else "")
                print(f"kelvara-sweep: cannot reach the scheduler {options.scheduler or 'of the LocalCluster'}: "
                      f"{error}{hint}", file=sys.stderr)
                if fresh:  # nothing ran: the folder as it was, for the same command once the scheduler is up
                    outputs.unprepare(options.out)
                return 2
            client = cluster.client
            by_key = {}
            futures = []
            # Keys of this client's run only: other sweeps may share a scheduler.
            run_id = uuid.uuid4().hex[:12]
            for task in tasks:
                future = client.submit(board_run.run_point, task, key=f"kelvara-point-{task['index']:04d}-{run_id}",
                                       pure=False)
                by_key[future.key] = task
                futures.append(future)
            finished = 0
            for future in as_completed(futures):
                task = by_key[future.key]
                try:
                    result = future.result()
                except Exception as error:  # a worker died with it: the point is a result all the same
                    result = _lost(task, error)
                # The kept copy of the point's script, where the reproducing command finds it.
                script = os.path.join(os.path.abspath(outputs.point_folder(options.out, task["index"])),
                                      board_run.POINT_SCRIPT)
                outputs.save(options.out, result, task["script"], board_run.command(task, script))
                finished += 1
                failed += result["status"] != "passed"
                progress.show(finished, _running(client), failed)
            progress.show(finished, 0, failed, force=True)
    except KeyboardInterrupt as stop:
        interrupted = True
        terminated = isinstance(stop, _Terminated)
    finally:
        progress.close()
        if cluster:
            try:
                cluster.close()
            except (Exception, KeyboardInterrupt):
                pass
    status = _collate(options, sweep, len(points), interrupted, time.monotonic() - started)
    return 143 if terminated else status


def _collate(options, sweep, total, interrupted, wall):
    from . import plots  # matplotlib: slow to import, only for the end
    results = outputs.load_results(options.out)
    if not results:
        print("kelvara-sweep: interrupted before any point finished" if interrupted else "kelvara-sweep: no results",
              file=sys.stderr)
        return 130 if interrupted else 1
    written, frame = outputs.write_tables(options.out, outputs.rows(results))
    report_path, document = outputs.report(options.out, sweep, results, total, interrupted)
    written.append(report_path)
    varying = sweep.varied_columns
    shown = sweep.metrics + sorted(c for c in frame.columns if c.endswith("_of_rating"))
    written += plots.metric_plots(options.out, frame, varying, shown, sweep.design)
    written += plots.pass_fail(options.out, frame, varying)
    counts = ", ".join(f"{n} {status}" for status, n in sorted(document["counts"].items()))
    print(f"kelvara-sweep: {len(results)} of {total} points ({counts}) in {wall:.1f} s; "
          f"{len(written)} files in {options.out}", file=sys.stderr)
    for failure in document["failures"][:5]:
        print(f"  point {failure['index']} {failure['status']}: {failure['message'] or failure['hazards']}\n"
              f"    {failure['command']}", file=sys.stderr)
    if len(document["failures"]) > 5:
        print(f"  ... {len(document['failures']) - 5} more in report.json", file=sys.stderr)
    if interrupted:
        print(f"kelvara-sweep: interrupted: {len(document['not_run'])} points not run; "
              f"kelvara-sweep {options.file} --out {options.out} --resume runs them", file=sys.stderr)
        return 130
    if document["not_run"]:
        return 1
    return 1 if document["failures"] else 0
