Occlusion boxes: only the samples that pass the depth test count; colour writes are masked.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;

void main()
{
	mat4 m = entitymatrix;
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position.xyz, 1.0));
}

@OpenGL2.Fragment
#version 120

void main()
{
	gl_FragColor = vec4(1.0);
}
