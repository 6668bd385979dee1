"""The faults planted in C++ sources, one module each (see faultlib/operators.py)."""
