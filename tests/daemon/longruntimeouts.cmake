# The two long runs go through 10^4 and 2000 images under the sanitizers,
# CPU-bound in the test process: on a loaded machine the first took about
# 300 s, the default limit of scripts/test.sh. They get a limit of their
# own, above their in-test guards (840 s), which report where a run stands
# instead of being killed without a word. A name the program does not list
# (it failed to build) is passed over.
set(names LongRunTest.MemoryDescriptorsTemporaryFilesAndCachesStayFlat
          LongRunTest.SoakThroughDroppedCommandsAndRefusedRevisions)
set_tests_properties(${names} PROPERTIES TIMEOUT 900)
# The package is made and checked by cpack and lintian, which may take
# minutes on a small machine.
set_tests_properties(DebianPackage.HoldsTheFilesTheSystemReadsAndItsProgramWorks
                     PROPERTIES TIMEOUT 900)

# The cases that take longest (the long runs, the preview table against
# the oracle) start first: begun last, they would run alone at the end of a
# small machine's run and leave its other cores idle.
set(slowest LongRunTest.MemoryDescriptorsTemporaryFilesAndCachesStayFlat
            ThumbUtilPreviewTest.MatchesImageMagicksThumbnail
            LongRunTest.SoakThroughDroppedCommandsAndRefusedRevisions)
set_tests_properties(${slowest} PROPERTIES COST 1000)
