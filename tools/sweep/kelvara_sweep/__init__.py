"""kelvara-sweep: many virtual-board runs of one drive over a design of plant
parameters and firmware variables, spread over a Dask cluster."""
