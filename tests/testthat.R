library(testthat)
library(Corvantelis)

test_check("Corvantelis")
