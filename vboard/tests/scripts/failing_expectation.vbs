# An expectation that does not hold stops the run as failed.
1.5     console-bytes 0 9
1.6     expect  vysilej == 20
