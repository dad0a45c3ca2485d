"""ostrilo: the plug-in's hard clipper for numpy arrays, with its bits.

process() renders a whole array as ostrilo-render renders a file; Clipper
streams blocks; parameters lists the plug-in's parameters. Samples are
float32: float64 (and other floating-point) input is converted to float32,
integer and complex input raises TypeError. ``python3 -m ostrilo render``
renders many files on a Dask cluster.
"""
from ._ostrilo import MAX_SAMPLE_RATE, Clipper, Parameter, __version__, parameters, process

__all__ = ["Clipper", "MAX_SAMPLE_RATE", "Parameter", "parameters", "process", "__version__"]
