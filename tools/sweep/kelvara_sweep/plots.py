"""PNG plots of a sweep (matplotlib, no display): each metric over one varying
quantity (a line per level of a second one, if any) or as a heat map over two;
its distribution over the points of a Latin hypercube or random design and the
metric over each quantity there (a scatter); and
pass or fail by each varying quantity."""
import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

STATUS_COLOURS = {"passed": "tab:green", "failed": "tab:red", "timeout": "tab:orange",
                  "refused": "tab:purple", "crashed": "black", "lost": "tab:gray"}


def _file_name(text):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in text)


def _finite(values):
    return [v for v in values if v is not None and isinstance(v, (int, float)) and math.isfinite(v)]


def metric_plots(out, frame, varying, metric_names, design):
    written = []
    for metric in metric_names:
        if metric not in frame or not _finite(frame[metric].tolist()):
            continue
        figure, axes = plt.subplots(figsize=(6.4, 4.4))
        if design == "grid" and len(varying) >= 2 and frame[varying[0]].nunique() > 2 and frame[varying[1]].nunique() > 2:
            table = frame.pivot_table(index=varying[1], columns=varying[0], values=metric, aggfunc="max")
            image = axes.imshow(table.values, origin="lower", aspect="auto", cmap="viridis")
            axes.set_xticks(range(len(table.columns)), [f"{v:.3g}" for v in table.columns], rotation=45)
            axes.set_yticks(range(len(table.index)), [f"{v:.3g}" for v in table.index])
            axes.set_xlabel(varying[0])
            axes.set_ylabel(varying[1])
            figure.colorbar(image, ax=axes, label=metric + (" (highest over the others)" if len(varying) > 2 else ""))
            name = f"heatmap-{_file_name(metric)}.png"
        elif design == "grid":
            by = varying[1] if len(varying) >= 2 else None
            groups = frame.groupby(by) if by else [(None, frame)]
            for level, group in groups:
                group = group.sort_values(varying[0])
                axes.plot(group[varying[0]], group[metric], marker="o",
                          label=f"{by} = {level:.4g}" if by else None)
            if by:
                axes.legend()
            axes.ticklabel_format(axis="x", style="sci", scilimits=(-3, 4))
            axes.set_xlabel(varying[0])
            axes.set_ylabel(metric)
            axes.grid(True, alpha=0.3)
            name = f"plot-{_file_name(metric)}.png"
        else:
            written += _scatter(out, frame, varying, metric)
            axes.hist(_finite(frame[metric].tolist()), bins=min(30, max(5, len(frame) // 4)), color="tab:blue")
            axes.set_xlabel(metric)
            axes.set_ylabel("points")
            name = f"distribution-{_file_name(metric)}.png"
        axes.set_title(metric)
        figure.tight_layout()
        path = os.path.join(out, name)
        figure.savefig(path, dpi=90)
        plt.close(figure)
        written.append(path)
    return written


def _scatter(out, frame, varying, metric):
    """The metric over each varying quantity of a drawn design, a panel each."""
    numeric = [c for c in varying if c in frame and frame[c].dtype.kind in "if" and c != "robustness.seed"]
    if not numeric:
        return []
    figure, axes = plt.subplots(1, len(numeric), figsize=(3.2 * len(numeric) + 1, 3.6), squeeze=False, sharey=True)
    colours = [STATUS_COLOURS.get(status, "tab:blue") for status in frame["status"]]
    for axis, column in zip(axes[0], numeric):
        axis.scatter(frame[column], frame[metric], c=colours, s=14)
        axis.ticklabel_format(axis="x", style="sci", scilimits=(-3, 4))
        axis.set_xlabel(column)
        axis.grid(True, alpha=0.3)
    axes[0, 0].set_ylabel(metric)
    figure.suptitle(f"{metric} over each quantity")
    figure.tight_layout()
    path = os.path.join(out, f"scatter-{_file_name(metric)}.png")
    figure.savefig(path, dpi=90)
    plt.close(figure)
    return [path]


def pass_fail(out, frame, varying):
    if not varying:
        return []
    figure, axes = plt.subplots(len(varying), 1, figsize=(6.4, 1.6 + 1.4 * len(varying)), squeeze=False)
    statuses = sorted(frame["status"].unique())
    for axis, column in zip(axes[:, 0], varying):
        for row, status in enumerate(statuses):
            chosen = frame[frame["status"] == status]
            axis.scatter(chosen[column], [row] * len(chosen), color=STATUS_COLOURS.get(status, "tab:blue"),
                         label=status, s=18)
        axis.set_yticks(range(len(statuses)), statuses)
        axis.set_ylim(-0.7, len(statuses) - 0.3)
        axis.set_xlabel(column)
    axes[0, 0].set_title("pass / fail by quantity")
    figure.tight_layout()
    path = os.path.join(out, "pass-fail.png")
    figure.savefig(path, dpi=90)
    plt.close(figure)
    return [path]
