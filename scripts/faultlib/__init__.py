"""The parts of the fault planter, whose entry is scripts/faults:

    cpp.py, shell.py    the tokenizers of C++ and of shell scripts, and the view of a file that
                        the operators of each read
    cpp_operators/      the faults planted in C++ sources, one module each
    shell_operators/    the faults planted in shell scripts, one module each
    operators.py        what an operator is, and how the operators of a language are found
    literals.py         integer literals, as both languages write them
    sources.py          which files faults go into, and every fault in them
    sample.py           a sample of the faults, spread over folders and files, set by its seed
    planter.py          a fault written into a file, and the file put back
    runner.py           the builds and the tests
    report.py           what is said as the run goes on, and the report at its end

Adding an operator is adding a module to cpp_operators/ or shell_operators/ (see operators.py).
"""
