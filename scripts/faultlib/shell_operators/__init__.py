"""The faults planted in shell scripts, one module each (see faultlib/operators.py)."""
